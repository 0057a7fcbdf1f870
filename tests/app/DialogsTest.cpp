// The small dialogs: the password prompt, the colour choice and the open-file dialog, driven by
// their own controls.
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/ui/LoginDialog.h"
#include "app/ui/SelectColorDialog.h"
#include "app/ui/WidgetPrompter.h"

using namespace station;

// Each slot builds its own dialog, so nothing typed or chosen in one test reaches another.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void loginLayout();
    void loginAnswer_data();
    void loginAnswer();
    void loginKeepsTypedText();
    void colourSwatches();
    void colourChosen_data();
    void colourChosen();
    void openDialogMatchesEveryPatternOfAFilter();
};

void DialogsTest::loginLayout() {
    ui::LoginDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TfmLogin"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("数据保护密码"));
    auto* panel1 = dialog.findChild<QLabel*>(QStringLiteral("Panel1"));
    QVERIFY(panel1);
    QCOMPARE(panel1->text(), QStringLiteral("请输入密码："));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edtPass"));
    QVERIFY(edit);
    // passwordEdit() must hand back the very widget named "edtPass", since loginAnswer types into
    // it and checks password() against it.
    QCOMPARE(dialog.passwordEdit(), edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOk"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    // OK is the default button, which is what lets the "enter" row of loginAnswer close the dialog
    // by pressing Return in the edit.
    QVERIFY(ok->isDefault());
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QVERIFY(!cancel->isDefault());
}

// The first row's quotes check that keyClicks types them literally, the empty row shows that OK
// accepts with no text, and the cancel row still expects the typed text back from password().
void DialogsTest::loginAnswer_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");  // "ok", "enter" or "cancel"
    QTest::addColumn<int>("result");

    QTest::newRow("ok button") << "s3\"cr'et"
                               << "ok" << int(QDialog::Accepted);
    QTest::newRow("enter key") << "abc 123"
                               << "enter" << int(QDialog::Accepted);
    QTest::newRow("empty, ok") << ""
                               << "ok" << int(QDialog::Accepted);
    QTest::newRow("cancel button") << "typed"
                                   << "cancel" << int(QDialog::Rejected);
}

void DialogsTest::loginAnswer() {
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, result);

    ui::LoginDialog dialog;
    dialog.show();
    // Keys and clicks are sent only after the window is exposed; events sent to a window not yet
    // on screen may not arrive.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.passwordEdit();
    // The edit is cleared so that the comparison below checks only what keyClicks typed.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);

    if (how == QLatin1String("enter")) {
        QTest::keyClick(edit, Qt::Key_Return);
    } else {
        // Any value of "how" other than "ok" picks the Cancel button.
        auto* button = dialog.findChild<QPushButton*>(
            how == QLatin1String("ok") ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    // password() returns the edit's text whatever the result, so the cancelled row also gets
    // "typed" back.
    QCOMPARE(dialog.password(), typed);
}

void DialogsTest::loginKeepsTypedText() {
    ui::LoginDialog dialog;
    dialog.passwordEdit()->setText(QStringLiteral("first"));
    dialog.show();
    // accept() is called directly, with no click, so the result is set without the window ever
    // being exposed.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.password(), QStringLiteral("first"));
    // The next use shows what was typed last.
    dialog.show();
    // Showing the dialog again does not clear the edit.
    QCOMPARE(dialog.passwordEdit()->text(), QStringLiteral("first"));
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void DialogsTest::colourSwatches() {
    ui::SelectColorDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TfmSelectColor"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("选择颜色"));
    // Exactly nine radio buttons, so no unnamed swatch exists beside RadioButton1 to RadioButton9.
    QCOMPARE(dialog.findChildren<QRadioButton*>().size(), 9);
    for (int n = 1; n <= 9; ++n) {
        auto* swatch = dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(n));
        QVERIFY2(swatch, qPrintable(QString::number(n)));
        // Both %1 markers take n, so for n = 3 the expected skin is "radio.skin.33".
        QCOMPARE(swatch->property("skin").toString(), QStringLiteral("radio.skin.%1%1").arg(n));
    }
}

void DialogsTest::colourChosen_data() {
    QTest::addColumn<int>("number");
    for (int n = 1; n <= 9; ++n) {
        // One row per swatch, named after its object name, such as "RadioButton4" for 4.
        QTest::newRow(qPrintable(QStringLiteral("RadioButton%1").arg(n))) << n;
    }
}

void DialogsTest::colourChosen() {
    QFETCH(int, number);
    ui::SelectColorDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The spy is attached after show(), so only emissions caused by the click are counted.
    QSignalSpy spy(&dialog, &ui::SelectColorDialog::colourChosen);
    auto* swatch = dialog.findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(number));
    QVERIFY(swatch);
    swatch->click();
    QCOMPARE(spy.size(), 1);
    // The signal's first argument is the swatch's number, such as 7 for RadioButton7.
    QCOMPARE(spy.at(0).at(0).toInt(), number);
    QVERIFY(swatch->isChecked());
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"

// A filter lists its patterns with ";" as the station writes them; the dialog still matches each
// one, and the chosen file comes back.
void DialogsTest::openDialogMatchesEveryPatternOfAFilter() {
    // The directory and the file in it go away when the test ends.
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("cards.cmd"));
    QStringList patterns;
    QString title;
    // askOpenFileName runs a modal dialog that blocks, so this zero-delay timer fires inside the
    // dialog's own event loop. It records the title and the model's name filters, then selects the
    // file and accepts.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        title = dialog->windowTitle();
        // The expected list below needs the first filter to be the selected one, with its pattern
        // text split at each ";".
        if (auto* model = dialog->findChild<QFileSystemModel*>()) {
            patterns = model->nameFilters();
        }
        dialog->selectFile(chosen);
        // accept is a slot, so it can be invoked by name on the dialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // The file is created before the prompt runs, so it exists when the dialog accepts it.
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ui::WidgetPrompter prompter;
    // This call returns only once the timer's lambda has accepted the dialog, and it returns the
    // path that was selected.
    const QString answer = prompter.askOpenFileName(
        QStringLiteral("导入数据"),
        {QStringLiteral("All Files(*.db;*.mdb;*.cmd)"), QStringLiteral("Import CMD file(*.cmd)")});
    QCOMPARE(title, QStringLiteral("导入数据"));
    QCOMPARE(patterns, (QStringList{QStringLiteral("*.db"), QStringLiteral("*.mdb"),
                                    QStringLiteral("*.cmd")}));
    QCOMPARE(answer, chosen);
}
