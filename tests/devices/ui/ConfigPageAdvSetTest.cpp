// The advanced settings of a terminal from gbConfig, and engine errors under the page.
#include <QApplication>
#include <QCheckBox>

#include "ConfigPageDriver.h"
#include "common/SkinPackage.h"

using namespace station;
using namespace station::devices;
using station::devices::ui::AdvSetDialog;
using station::test::ConfigPageDriver;
using station::test::kEditingLook;
using station::test::StoreWithLedText;

class ConfigPageAdvSetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void advSetAcceptSavesAndKeepsEditing();
    void advSetRejectWaitsForOkOrCancel_data();
    void advSetRejectWaitsForOkOrCancel();
    void advSetRefusalIsShown();
    void engineErrorGoesToErrorBox();

private:
    // Loaded once for the whole test run in initTestCase and applied as the application style
    // sheet.
    SkinPackage m_skin;
};

// The skin file comes from the build directory. On failure m_skin.note() explains why, and
// cleanupTestCase clears the sheet again.
void ConfigPageAdvSetTest::initTestCase() {
    QVERIFY2(m_skin.load(QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx")),
             qPrintable(m_skin.note()));
    qApp->setStyleSheet(m_skin.styleSheet());
}

void ConfigPageAdvSetTest::cleanupTestCase() {
    qApp->setStyleSheet(QString());
}

void ConfigPageAdvSetTest::advSetAcceptSavesAndKeepsEditing() {
    test::DeviceStation station;
    // Stores one device whose LED text is the given string and returns its id, which the checks
    // read back.
    const qint64 id = StoreWithLedText(station, QStringLiteral("旧文字"));
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");
    // A name change is left pending in the page's editors before the dialog opens.
    page.retype("etName", QStringLiteral("一号车道"));

    QString shownText;
    // The hook receives the dialog instead of a modal loop. Here it edits all four fields and
    // clicks OK, and advSetShown counts the openings.
    page.page.advSet = [&](AdvSetDialog& dialog) {
        dialog.show();
        shownText = dialog.ledTextEdit()->text();
        dialog.showC3Box()->click();
        QTest::keyClicks(dialog.class3Edit(), QStringLiteral("0730"));
        dialog.disAddCardBox()->click();
        dialog.ledTextEdit()->selectAll();
        test::TypeText(dialog.ledTextEdit(), QStringLiteral("欢迎光临"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    };
    page.click("btnAdvSet");
    QCOMPARE(page.page.advSetShown, 1);
    QCOMPARE(shownText, QStringLiteral("旧文字"));

    // Accepting saved the dialog's four values together with the pending name in one write. The
    // page stays in editing, and no prompt was raised.
    const DeviceRecord stored = *station.repository->byId(id);
    QVERIFY(stored.showC3);
    QCOMPARE(stored.nightStart, QStringLiteral("07:30"));
    QVERIFY(stored.disAddCard);
    QCOMPARE(stored.ledText, QStringLiteral("欢迎光临"));
    // The editors were saved with it, and editing goes on.
    QCOMPARE(stored.name, QStringLiteral("一号车道"));
    QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);
    QCOMPARE(page.look(), kEditingLook);
    QVERIFY(station.prompter.asked().isEmpty());

    // Cancel after an accepted dialog does not undo what was already saved.
    page.click("btnCancel");
    QCOMPARE(station.repository->byId(id)->ledText, QStringLiteral("欢迎光临"));
}

// OK stores the values held from the rejected dialog, and Cancel leaves the stored text as it was.
void ConfigPageAdvSetTest::advSetRejectWaitsForOkOrCancel_data() {
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QString>("ledText");
    QTest::newRow("OK takes them") << QStringLiteral("btnOk") << QStringLiteral("待定");
    QTest::newRow("Cancel drops them") << QStringLiteral("btnCancel") << QStringLiteral("旧文字");
}

void ConfigPageAdvSetTest::advSetRejectWaitsForOkOrCancel() {
    QFETCH(QString, finish);
    QFETCH(QString, ledText);
    test::DeviceStation station;
    const qint64 id = StoreWithLedText(station, QStringLiteral("旧文字"));
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");

    QStringList shownTexts;
    // The dialog changes the text and then rejects. Nothing is written, but the change is held for
    // the rest of this edit.
    page.page.advSet = [&](AdvSetDialog& dialog) {
        shownTexts << dialog.ledTextEdit()->text();
        dialog.ledTextEdit()->setText(QStringLiteral("待定"));
        dialog.reject();
    };
    page.click("btnAdvSet");
    QCOMPARE(station.repository->byId(id)->ledText, QStringLiteral("旧文字"));
    QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);
    // Opened again, the dialog shows the values still waiting.
    page.click("btnAdvSet");
    QCOMPARE(shownTexts, (QStringList{QStringLiteral("旧文字"), QStringLiteral("待定")}));

    // Ends the edit. Only from here does the outcome depend on the row, and the state returns to
    // viewing.
    page.click(qPrintable(finish));
    QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
    QCOMPARE(station.repository->byId(id)->ledText, ledText);

    // Whatever waited is gone once the edit ended.
    page.click("btEdit");
    page.click("btnOk");
    QCOMPARE(station.repository->byId(id)->ledText, ledText);
    QVERIFY(station.prompter.asked().isEmpty());
}

void ConfigPageAdvSetTest::advSetRefusalIsShown() {
    test::DeviceStation station;
    const qint64 id = StoreWithLedText(station, QStringLiteral("旧文字"));
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");
    // An 11-character code makes the save behind the dialog's accept fail. The prompter answers OK
    // to the message it shows.
    page.retype("etMachine", QStringLiteral("A0000000000"));
    page.page.advSet = [](AdvSetDialog& dialog) {
        dialog.ledTextEdit()->setText(QStringLiteral("新"));
        dialog.accept();
    };
    station.prompter.answer(mb::kIdOk);
    page.click("btnAdvSet");
    QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("设备编码不正确！")});
    QCOMPARE(station.repository->byId(id)->ledText, QStringLiteral("旧文字"));
    QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);

    // The dialog's values wait for the OK that follows the correction.
    QTest::keyClicks(page.edit("etMachine"), QStringLiteral("9"));
    page.click("btnOk");
    const DeviceRecord stored = *station.repository->byId(id);
    QCOMPARE(stored.machine, QStringLiteral("A00000000009"));
    QCOMPARE(stored.ledText, QStringLiteral("新"));
}

void ConfigPageAdvSetTest::engineErrorGoesToErrorBox() {
    test::DeviceStation station;
    station.storeDevices(1);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");
    page.retype("etName", QStringLiteral("改名"));

    // Another connection takes the table away under the page.
    db::Database::Open(station.dir.databasePath(), QString(), db::OpenMode::Shared)
        ->execute(QStringLiteral("DROP TABLE Config"));
    // The one prompt raised must be an error box, and its text names the missing table.
    station.prompter.expectError();
    page.click("btnOk");
    QCOMPARE(station.prompter.asked().size(), 1);
    QVERIFY(station.prompter.asked().first().isError);
    QVERIFY2(station.prompter.asked().first().text.contains(QStringLiteral("Config")),
             qPrintable(station.prompter.asked().first().text));
    // After the failure the page keeps editing, and the typed name is still in its edit.
    QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);
    QCOMPARE(page.edit("etName")->text(), QStringLiteral("改名"));
}

QTEST_MAIN(ConfigPageAdvSetTest)
#include "ConfigPageAdvSetTest.moc"
