// TfmAdvSet filled and closed as the operator does, without a modal loop.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Typing.h"
#include "devices/ui/AdvSetDialog.h"

using station::devices::DeviceRecord;
using station::devices::ui::AdvSetDialog;

namespace {

// Fills both the fields the dialog edits and fields it must leave alone (id, machine, name,
// morningStart), so a store can be checked against the untouched ones.
DeviceRecord Sample() {
    DeviceRecord record;
    record.id = 7;
    record.machine = QStringLiteral("A00000000007");
    record.name = QStringLiteral("七号");
    record.morningStart = QStringLiteral("06:00");
    record.showC3 = true;
    record.nightStart = QStringLiteral("12:30");
    record.disAddCard = false;
    record.ledText = QStringLiteral("欢迎");
    return record;
}

}  // namespace

class AdvSetDialogTest : public QObject {
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void dialogItself();
    void loadShowsTheRecord();
    void storeWritesOnlyItsFields();
    void emptyShiftIsStoredEmpty();
    void buttonsCloseIt_data();
    void buttonsCloseIt();
    void centredOnItsWindow();
};

// Each row names a control by objectName. An empty text or toolTip means the control must have
// none.
void AdvSetDialogTest::controls_data() {
    struct Control {
        const char* name;
        const char* text;
        const char* toolTip;
    };
    const Control controls[] = {
        {"chkShowC3", "启用扩展班次", "扩展设置"},
        {"etClass3", "", ""},
        {"chkDisAddCard", "禁止自动加卡", "扩展设置"},
        {"dbedtLEDText", "", ""},
        {"btnOk", "确定", ""},
        {"btnCancel", "取消", ""},
    };
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    for (const Control& control : controls) {
        QTest::newRow(control.name)
            << QString::fromUtf8(control.name) << QString::fromUtf8(control.text)
            << QString::fromUtf8(control.toolTip);
    }
}

// Every listed control carries the skin property. Text is compared only for buttons, since the two
// line edits are not QAbstractButton and are skipped there.
void AdvSetDialogTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    AdvSetDialog dialog;
    QWidget* control = dialog.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->property("skin").toString(), QStringLiteral("changeskin"));
    QCOMPARE(control->toolTip(), toolTip);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->text(), text);
    }
}

void AdvSetDialogTest::dialogItself() {
    AdvSetDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("TfmAdvSet"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设备高级参数设置"));
    QCOMPARE(dialog.property("skin").toString(), QStringLiteral("changeskin"));
    // Only the part before ';' is the mask. The part after it is the blank character, which is not
    // checked.
    QCOMPARE(dialog.class3Edit()->inputMask().section(QLatin1Char(';'), 0, 0),
             QStringLiteral("99:99"));
    QCOMPARE(dialog.ledTextEdit()->maxLength(), 128);
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->isDefault());
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->isDefault());

    QStringList labels;
    // Every label is checked, so the dialog must hold exactly one QLabel, and its buddy is the LED
    // text edit.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
        QCOMPARE(label->property("skin").toString(), QStringLiteral("changeskin"));
        QCOMPARE(label->buddy(), dialog.ledTextEdit());
    }
    QCOMPARE(labels, QStringList{QStringLiteral("显示屏显示内容")});

    // Fixed: the operator cannot resize it.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.size(), dialog.minimumSize());
    dialog.close();
}

void AdvSetDialogTest::loadShowsTheRecord() {
    AdvSetDialog dialog;
    dialog.load(Sample());
    QVERIFY(dialog.showC3Box()->isChecked());
    QCOMPARE(dialog.class3Edit()->text(), QStringLiteral("12:30"));
    QVERIFY(!dialog.disAddCardBox()->isChecked());
    QCOMPARE(dialog.ledTextEdit()->text(), QStringLiteral("欢迎"));

    // A default record loaded second clears the previous values: showC3 false, disAddCard true,
    // and LED text empty.
    DeviceRecord other;
    other.disAddCard = true;
    dialog.load(other);
    QVERIFY(!dialog.showC3Box()->isChecked());
    QVERIFY(dialog.disAddCardBox()->isChecked());
    QCOMPARE(dialog.ledTextEdit()->text(), QString());
}

void AdvSetDialogTest::storeWritesOnlyItsFields() {
    AdvSetDialog dialog;
    dialog.load(Sample());
    // Each click toggles a box: showC3 goes from true to false, and disAddCard from false to true.
    dialog.showC3Box()->click();
    dialog.disAddCardBox()->click();
    // Selecting all lets the typed digits replace "12:30". The 99:99 mask supplies the colon, so
    // "1845" reads "18:45".
    dialog.class3Edit()->selectAll();
    QTest::keyClicks(dialog.class3Edit(), QStringLiteral("1845"));
    dialog.ledTextEdit()->selectAll();
    station::test::TypeText(dialog.ledTextEdit(), QStringLiteral("请刷卡"));

    // The name is changed before store so the test can show that store leaves it alone.
    DeviceRecord record = Sample();
    record.name = QStringLiteral("别的名字");
    dialog.store(record);
    QVERIFY(!record.showC3);
    QCOMPARE(record.nightStart, QStringLiteral("18:45"));
    QVERIFY(record.disAddCard);
    QCOMPARE(record.ledText, QStringLiteral("请刷卡"));
    QCOMPARE(record.name, QStringLiteral("别的名字"));
    QCOMPARE(record.morningStart, QStringLiteral("06:00"));
    QCOMPARE(record.id, qint64(7));
}

void AdvSetDialogTest::emptyShiftIsStoredEmpty() {
    AdvSetDialog dialog;
    dialog.load(DeviceRecord{});
    // An empty nightStart shows only the mask's literal colon.
    QCOMPARE(dialog.class3Edit()->text(), QStringLiteral(":"));
    DeviceRecord record = Sample();
    dialog.store(record);
    // store turns the bare ":" back into an empty string, overwriting Sample's "12:30".
    QCOMPARE(record.nightStart, QString());
}

void AdvSetDialogTest::buttonsCloseIt_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("确定") << "btnOk" << int(QDialog::Accepted);
    QTest::newRow("取消") << "btnCancel" << int(QDialog::Rejected);
}

void AdvSetDialogTest::buttonsCloseIt() {
    QFETCH(QString, button);
    QFETCH(int, result);
    AdvSetDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // -1 is neither result, so the check below proves the click itself set Accepted or Rejected.
    dialog.setResult(-1);
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
}

void AdvSetDialogTest::centredOnItsWindow() {
    QWidget window;
    // Gives the parent a known frame so the dialog's centre can be compared with it.
    window.setGeometry(200, 150, 900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AdvSetDialog dialog(&window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint offset = dialog.frameGeometry().center() - window.frameGeometry().center();
    // Up to 2 pixels of Manhattan distance is allowed, so halving an odd frame size in either axis
    // still passes.
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    dialog.close();
}

QTEST_MAIN(AdvSetDialogTest)
#include "AdvSetDialogTest.moc"
