// gbConfig driven as an operator drives it, over a real database.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

#include "ConfigPageDriver.h"
#include "common/SkinPackage.h"
#include "devices/SkinRows.h"
#include "devices/ui/SkinRowDelegate.h"

using namespace station;
using namespace station::devices;
using station::test::ConfigPageDriver;
using station::test::kEditingLook;
using station::test::kInsertingLook;
using station::test::kViewingLook;

// Every test builds its own DeviceStation and driver, so the tests share only the skin loaded once
// and the application style sheet it sets.
class ConfigPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void editorsLimitWhatIsTyped();
    void startUpShowsNoDevice();
    void clickingRowsShowsTheirDevice();
    void addUsesNextNumberAndSaves_data();
    void addUsesNextNumberAndSaves();
    void secondAddTakesTheNextNumber_data();
    void secondAddTakesTheNextNumber();
    void onlyTypedValuesAreChecked_data();
    void onlyTypedValuesAreChecked();
    void shortMachineCodeIsRefused();
    void refusals_data();
    void refusals();
    void deleteAsks_data();
    void deleteAsks();
    void newMachineCodeAddsNetworkEntry();
    void cancelRestoresStoredValues();
    void savingADeletedDeviceIsRefused();
    void looksFollowTheState();
    void renders_data();
    void renders();

private:
    // Loaded once for the run; its style sheet stays on qApp for every test, and renders swaps it
    // out and back.
    SkinPackage m_skin;
};

// If the skin package does not load, the whole run fails, with the package's note as the message.
void ConfigPageTest::initTestCase() {
    QVERIFY2(m_skin.load(QStringLiteral(STATION_BINARY_DIR "/Ravlin.mlx")),
             qPrintable(m_skin.note()));
    qApp->setStyleSheet(m_skin.styleSheet());
}

// Clears the application-wide style so it does not outlast the test object.
void ConfigPageTest::cleanupTestCase() {
    qApp->setStyleSheet(QString());
}

// One row per control, named by its object name: the caption it should show, the value of its
// "skin" property, and its tool tip, which is empty for all but btnAdvSet.
void ConfigPageTest::controls_data() {
    struct Control {
        const char* name;
        const char* caption;
        const char* element;
        const char* toolTip;
    };
    const Control controls[] = {
        {"btAdd", "添加", "btn.add", ""},         {"btEdit", "编辑", "btn.edit", ""},
        {"btDelete", "删除", "btn.remove", ""},   {"btnOk", "确定", "btn.check", ""},
        {"btnCancel", "取消", "btn.uncheck", ""}, {"btnAdvSet", "...", "checkbox", "扩展参数设置"},
        {"etMachine", "设备编码", "edit", ""},    {"etName", "设备名称", "edit", ""},
        {"etAddr", "设备序号", "edit", ""},       {"etBrushBetween", "刷卡间隔(秒)", "edit", ""},
        {"etClass1", "早班", "edit", ""},         {"etClass2", "晚班", "edit", ""},
    };
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("toolTip");
    for (const Control& control : controls) {
        QTest::newRow(control.name)
            << QString::fromUtf8(control.name) << QString::fromUtf8(control.caption)
            << QString::fromUtf8(control.element) << QString::fromUtf8(control.toolTip);
    }
}

// The page is neither started nor shown here. Buttons carry their caption as text; editors have
// none, so their caption is looked for in the labels that name them as buddy.
void ConfigPageTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, element);
    QFETCH(QString, toolTip);
    test::DeviceStation station;
    ConfigPageDriver page(station);
    QCOMPARE(page.page.objectName(), QStringLiteral("gbConfig"));
    QWidget* control = page.page.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->property("skin").toString(), element);
    QCOMPARE(control->toolTip(), toolTip);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        return;
    }
    // An editor is named by the label whose buddy it is.
    QStringList captions;
    for (QLabel* label : page.page.findChildren<QLabel*>()) {
        if (label->buddy() == control) {
            captions << label->text();
        }
    }
    // Comparing whole lists means that no label, or two labels for the same editor, also fail.
    QCOMPARE(captions, QStringList{caption});
}

// Add puts the page into inserting, where the editors are writable and their limits apply to typed
// keys.
void ConfigPageTest::editorsLimitWhatIsTyped() {
    test::DeviceStation station;
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.click("btAdd");
    QCOMPARE(page.edit("etMachine")->maxLength(), 12);
    QCOMPARE(page.edit("etName")->maxLength(), 64);
    // Letters are refused, so "1a2" keeps only "12"; in "x3-0" the minus sign is refused too,
    // leaving "30".
    page.retype("etAddr", QStringLiteral("1a2"));
    QCOMPARE(page.edit("etAddr")->text(), QStringLiteral("12"));
    page.retype("etBrushBetween", QStringLiteral("x3-0"));
    QCOMPARE(page.edit("etBrushBetween")->text(), QStringLiteral("30"));
    for (const char* name : {"etClass1", "etClass2"}) {
        // Only the part before ';' is compared, so the mask's blank-character setting does not
        // affect the check.
        QCOMPARE(page.edit(name)->inputMask().section(QLatin1Char(';'), 0, 0),
                 QStringLiteral("99:99"));
    }
    page.retype("etClass1", QStringLiteral("0730"));
    QCOMPARE(page.edit("etClass1")->text(), QStringLiteral("07:30"));
    // An emptied time is stored empty, not as its mask's ":".
    page.edit("etClass2")->clear();
    QCOMPARE(page.edit("etClass2")->text(), QStringLiteral(":"));
    QCOMPARE(page.page.editedRecord().eveningStart, QString());
    // Typing "0730" into the mask yields "07:30", and the record keeps that formatted text, colon
    // included.
    QCOMPARE(page.page.editedRecord().morningStart, QStringLiteral("07:30"));

    // The list is compared by pointer with the station's own model, so the page shows that model
    // itself.
    auto* list = page.page.list();
    QCOMPARE(list->property("skin").toString(), QStringLiteral("listbox.config"));
    QVERIFY(qobject_cast<devices::ui::SkinRowDelegate*>(list->itemDelegate()));
    QCOMPARE(list->model(), &station.list);
}

void ConfigPageTest::startUpShowsNoDevice() {
    test::DeviceStation station;
    station.storeDevices(3);
    ConfigPageDriver page(station);
    // Already empty before the station starts; start-up and showing must not fill the editors.
    QCOMPARE(page.texts(), QStringLiteral("||||:|:"));
    station.start();
    QVERIFY(page.show());
    QCOMPARE(page.look(), kViewingLook);
    // Showing the page selects nothing, and the editors show no device until a row is clicked.
    QCOMPARE(page.page.selectedRow(), -1);
    QCOMPARE(page.texts(), QStringLiteral("||||:|:"));
    QCOMPARE(station.editor->current().id, 0);
    QListView* list = page.page.list();
    // Row 1 is the first device because row 0 is the list's title row, as in refusals and renders.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(page.texts(), QStringLiteral("A00000000001|设备1|1|8|00:00|23:59"));
}

// Each click on a device row emits currentChanged once, even when the row is already current, and
// moving with the Down key emits it as well.
void ConfigPageTest::clickingRowsShowsTheirDevice() {
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    QSignalSpy shown(station.editor.get(), &ConfigEditor::currentChanged);
    QListView* list = page.page.list();
    const QModelIndex second = list->model()->index(2, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(page.page.selectedRow(), 2);
    QCOMPARE(page.texts(), QStringLiteral("A00000000002|设备2|2|8|00:00|23:59"));

    // Clicking the shown row again clicks it again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    QCOMPARE(shown.count(), 2);

    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(shown.count(), 3);
    QCOMPARE(page.edit("etName")->text(), QStringLiteral("设备3"));
    // Browsing alone must never open a message box.
    QVERIFY(station.prompter.asked().isEmpty());
}

// With nothing selected, Add proposes 4, one past the three stored devices. After row 2 is
// selected it proposes 2. The name is the number padded to two digits followed by a fixed suffix,
// e.g. 4 -> "04号设备".
void ConfigPageTest::addUsesNextNumberAndSaves_data() {
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<int>("addr");
    QTest::addColumn<QString>("name");
    QTest::newRow("after start-up") << 0 << 4 << "04号设备";
    QTest::newRow("after clicking a device") << 2 << 2 << "02号设备";
}

void ConfigPageTest::addUsesNextNumberAndSaves() {
    QFETCH(int, clickedRow);
    QFETCH(int, addr);
    QFETCH(QString, name);
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    // A clickedRow of 0 means nothing is selected, not the title row, because select is skipped.
    if (clickedRow > 0) {
        page.select(clickedRow);
    }
    page.click("btAdd");
    // Fields in order: empty code, proposed name, number, the default interval 8, and the default
    // shift times 00:00 and 23:59.
    QCOMPARE(page.texts(), QStringLiteral("|%1|%2|8|00:00|23:59").arg(name).arg(addr));
    QVERIFY(page.edit("etMachine")->hasFocus());

    const QString code = QStringLiteral("B00000000004");
    QTest::keyClicks(page.edit("etMachine"), code);
    page.click("btnOk");
    QVERIFY(station.prompter.asked().isEmpty());
    QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
    // The saved device is appended to the end of the list, shown as "code=name".
    QCOMPARE(
        station.listTexts(),
        (QStringList{QStringLiteral("A00000000001=设备1"), QStringLiteral("A00000000002=设备2"),
                     QStringLiteral("A00000000003=设备3"), code + QLatin1Char('=') + name}));
    QCOMPARE(station.repository->count(), 4);
    const std::optional<DeviceRecord> stored = station.repository->byMachine(code);
    QVERIFY(stored);
    QCOMPARE(stored->name, name);
    QCOMPARE(stored->addr, addr);
    // The network table gains one entry, whose rowIndex 4 is the new device's list row: row 0 is
    // the title, rows 1 to 3 are the stored devices.
    QCOMPARE(station.net->count(), 4);
    THDInfo* entry = station.net->find(code);
    QVERIFY(entry);
    QCOMPARE(entry->name, name);
    QCOMPARE(entry->rowIndex, 4);
    QCOMPARE(page.look(), kViewingLook);
}

// Every Add counts the device it saved: a second one does not repeat the number.
void ConfigPageTest::secondAddTakesTheNextNumber_data() {
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<int>("firstAddr");
    QTest::newRow("after start-up") << 0 << 4;
    QTest::newRow("after clicking a device") << 2 << 2;
}

// Three Adds in a row: from start-up they take 4, 5 and 6; after selecting row 2 they take 2, 3
// and 4. The repository ends with 3 + 3 = 6 devices.
void ConfigPageTest::secondAddTakesTheNextNumber() {
    QFETCH(int, clickedRow);
    QFETCH(int, firstAddr);
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    if (clickedRow > 0) {
        page.select(clickedRow);
    }
    for (int n = firstAddr; n < firstAddr + 3; ++n) {
        page.click("btAdd");
        const QString name = QStringLiteral("%1号设备").arg(n, 2, 10, QLatin1Char('0'));
        QCOMPARE(page.texts(), QStringLiteral("|%1|%2|8|00:00|23:59").arg(name).arg(n));
        // "B0000000000" plus one digit gives 12 characters, the editor's limit; n stays at 6 or
        // below, so the code always fits.
        const QString code = QStringLiteral("B0000000000%1").arg(n);
        QTest::keyClicks(page.edit("etMachine"), code);
        page.click("btnOk");
        QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
        const std::optional<DeviceRecord> stored = station.repository->byMachine(code);
        QVERIFY(stored);
        QCOMPARE(stored->addr, n);
        QCOMPARE(stored->name, name);
    }
    QVERIFY(station.prompter.asked().isEmpty());
    QCOMPARE(station.repository->count(), 6);
}

// Saving checks the device number and the shift times only where the operator changed them, so
// a device imported with odd values can still be renamed; what he types is still checked.
void ConfigPageTest::onlyTypedValuesAreChecked_data() {
    // An empty refusal means the save must pass without a message box. Retyping the stored 0
    // counts as unchanged. In the last row, "22" becomes "22:" through the mask, and the refusal
    // quotes exactly that text.
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("rename") << "etName"
                            << "改名"
                            << "";
    QTest::newRow("new shift time") << "etClass2"
                                    << "2200"
                                    << "";
    QTest::newRow("number 100") << "etAddr"
                                << "100"
                                << "设备序号必须在1到99之间！";
    QTest::newRow("number 0 again") << "etAddr"
                                    << "0"
                                    << "";
    QTest::newRow("half a time") << "etClass2"
                                 << "22"
                                 << "班次时间“22:”不正确，应为“时:分”（如 07:30）！";
}

// The imported device holds values that a check would refuse: number 0 and the morning time "7:3".
// It is the only device, so it sits at row 1.
void ConfigPageTest::onlyTypedValuesAreChecked() {
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    test::DeviceStation station;
    DeviceRecord imported;
    imported.machine = QStringLiteral("A00000000001");
    imported.name = QStringLiteral("导入");
    imported.addr = 0;
    imported.morningStart = QStringLiteral("7:3");
    imported.eveningStart = QStringLiteral("23:59");
    const qint64 id = station.repository->insert(imported);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");
    page.retype(qPrintable(editor), typed);
    // An answer is queued only when one message box is expected, so a refusal has an OK ready.
    if (!refusal.isEmpty()) {
        station.prompter.answer(mb::kIdOk);
    }
    page.click("btnOk");

    QCOMPARE(station.prompter.texts(), refusal.isEmpty() ? QStringList{} : QStringList{refusal});
    const DeviceRecord stored = *station.repository->byId(id);
    // A refusal keeps the page editing and stores nothing.
    if (!refusal.isEmpty()) {
        QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);
        QCOMPARE(stored.name, imported.name);
        QCOMPARE(stored.addr, 0);
        return;
    }
    QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
    // Only the typed field changes; "2200" passes through the mask as "22:00".
    QCOMPARE(stored.name, editor == QLatin1String("etName") ? typed : imported.name);
    QCOMPARE(stored.eveningStart,
             editor == QLatin1String("etClass2") ? QStringLiteral("22:00") : imported.eveningStart);
    // The values nobody touched are stored as they were.
    QCOMPARE(stored.addr, 0);
    QCOMPARE(stored.morningStart, QStringLiteral("7:3"));
    QCOMPARE(stored.machine, imported.machine);
    QCOMPARE(stored.brushBetween, 0);
}

// An 11-character code is refused with an information box, and the page stays inserting with the
// typed text and the focus on the code editor. One more character makes 12, and the save then
// passes without a second box, since the count of questions stays at 1.
void ConfigPageTest::shortMachineCodeIsRefused() {
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.click("btAdd");
    QTest::keyClicks(page.edit("etMachine"), QStringLiteral("B0000000000"));
    station.prompter.answer(mb::kIdOk);
    page.click("btnOk");

    QCOMPARE(station.prompter.asked().size(), 1);
    const test::ScriptedPrompter::Asked& asked = station.prompter.asked().first();
    QCOMPARE(asked.caption, QStringLiteral("信息"));
    QCOMPARE(asked.text, QStringLiteral("设备编码不正确！"));
    QCOMPARE(asked.flags, mb::kOk | mb::kIconInformation);
    QCOMPARE(station.repository->count(), 3);
    QCOMPARE(station.listTexts().size(), 3);
    QCOMPARE(station.net->count(), 3);
    // Still editing, with what was typed.
    QCOMPARE(station.editor->state(), ConfigEditor::State::Inserting);
    QCOMPARE(page.look(), kInsertingLook);
    QCOMPARE(page.texts(), QStringLiteral("B0000000000|04号设备|4|8|00:00|23:59"));
    QVERIFY(page.edit("etMachine")->hasFocus());

    QTest::keyClicks(page.edit("etMachine"), QStringLiteral("4"));
    page.click("btnOk");
    QCOMPARE(station.prompter.asked().size(), 1);
    QCOMPARE(station.repository->count(), 4);
}

// Row -1 means nothing is selected and row 0 is the title row; the refusal quotes the selected row
// in parentheses.
void ConfigPageTest::refusals_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("edit, nothing selected") << "btEdit" << -1 << "不能编辑所选条目(-1)！";
    QTest::newRow("edit, title row") << "btEdit" << 0 << "不能编辑所选条目(0)！";
    QTest::newRow("delete, title row") << "btDelete" << 0 << "不能删除所选条目(0)！";
    QTest::newRow("delete, nothing selected") << "btDelete" << -1 << "不能删除所选条目(-1)！";
}

// The refused button leaves everything as it was: still viewing, and the same two devices in the
// repository, the list and the network table.
void ConfigPageTest::refusals() {
    QFETCH(QString, button);
    QFETCH(int, row);
    QFETCH(QString, text);
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    if (row >= 0) {
        page.select(row);
    }
    // Holds for -1 too: with select skipped, the page reports no selection.
    QCOMPARE(page.page.selectedRow(), row);
    station.prompter.answer(mb::kIdOk);
    page.click(qPrintable(button));
    QCOMPARE(station.prompter.texts(), QStringList{text});
    QCOMPARE(station.prompter.asked().first().caption, QStringLiteral("信息"));
    QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
    QCOMPARE(page.look(), kViewingLook);
    QCOMPARE(station.repository->count(), 2);
    QCOMPARE(station.listTexts().size(), 2);
    QCOMPARE(station.net->count(), 2);
}

void ConfigPageTest::deleteAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("no keeps") << mb::kIdNo << false;
    QTest::newRow("yes removes") << mb::kIdYes << true;
}

// The id of the device on row 2 is read before the delete, so the repository can be checked for it
// afterwards. Yes removes the device from the list, the network table and the repository, clears
// the selection and empties the editors; No keeps row 2 selected and shown.
void ConfigPageTest::deleteAsks() {
    QFETCH(int, answer);
    QFETCH(bool, removed);
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    const qint64 second = station.list.idAt(2);
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(2);
    station.prompter.answer(answer);
    page.click("btDelete");

    QCOMPARE(station.prompter.asked().size(), 1);
    const test::ScriptedPrompter::Asked& asked = station.prompter.asked().first();
    QCOMPARE(asked.text, QStringLiteral("确定要删除当前记录?"));
    QCOMPARE(asked.caption, QStringLiteral("确认"));
    QCOMPARE(asked.flags, mb::kYesNo | mb::kIconQuestion);

    const QString code = QStringLiteral("A00000000002");
    if (removed) {
        QCOMPARE(station.listTexts(), (QStringList{QStringLiteral("A00000000001=设备1"),
                                                   QStringLiteral("A00000000003=设备3")}));
        QVERIFY(!station.net->find(code));
        QCOMPARE(station.net->count(), 2);
        QVERIFY(!station.repository->byId(second));
        QCOMPARE(page.page.selectedRow(), -1);
        QCOMPARE(page.edit("etMachine")->text(), QString());
    } else {
        QCOMPARE(station.listTexts().size(), 3);
        QVERIFY(station.net->find(code));
        QVERIFY(station.repository->byId(second));
        QCOMPARE(page.page.selectedRow(), 2);
        QCOMPARE(page.edit("etMachine")->text(), code);
    }
    QCOMPARE(page.look(), kViewingLook);
}

// Changing a device's code updates its stored row in place, by id, and adds a network entry for
// the new code while the old code's entry stays, so the count goes from 2 to 3. The list row's
// "item.machine" sub-item shows the new code too.
void ConfigPageTest::newMachineCodeAddsNetworkEntry() {
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    const qint64 first = station.list.idAt(1);
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(1);
    page.click("btEdit");
    QCOMPARE(station.editor->state(), ConfigEditor::State::Editing);
    QVERIFY(page.edit("etMachine")->hasFocus());
    const QString code = QStringLiteral("C00000000001");
    page.retype("etMachine", code);
    page.click("btnOk");

    QVERIFY(station.prompter.asked().isEmpty());
    QCOMPARE(station.repository->byId(first)->machine, code);
    QCOMPARE(station.net->count(), 3);
    QVERIFY(station.net->find(QStringLiteral("A00000000001")));
    QCOMPARE(station.net->find(code)->name, QStringLiteral("设备1"));
    const QVariantMap items = station.list.data(station.list.index(1), SubItemsRole).toMap();
    QCOMPARE(items.value(QStringLiteral("item.machine")).toString(), code);
    QCOMPARE(page.edit("etMachine")->text(), code);
}

// Cancel drops the retyped name and morning time: the editors show the stored values again, the
// repository still holds the old name, and no box is asked.
void ConfigPageTest::cancelRestoresStoredValues() {
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(2);
    page.click("btEdit");
    page.retype("etName", QStringLiteral("改名"));
    page.retype("etClass1", QStringLiteral("0615"));
    page.click("btnCancel");

    QCOMPARE(station.editor->state(), ConfigEditor::State::Viewing);
    QCOMPARE(page.texts(), QStringLiteral("A00000000002|设备2|2|8|00:00|23:59"));
    QCOMPARE(station.repository->byId(station.list.idAt(2))->name, QStringLiteral("设备2"));
    QVERIFY(station.prompter.asked().isEmpty());
}

// Another process deletes the device being edited: OK says so, stores nothing, and the page
// no longer lists it; the next click shows a device that is there.
void ConfigPageTest::savingADeletedDeviceIsRefused() {
    // A second shared connection to the same database file deletes the row by ID after editing has
    // begun, so the page finds it gone only when OK is clicked.
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    const qint64 second = station.list.idAt(2);
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(2);
    page.click("btEdit");
    page.retype("etName", QStringLiteral("T2Z"));
    std::unique_ptr<db::Database> other =
        db::Database::Open(station.dir.databasePath(), QString(), db::OpenMode::Shared);
    other->execute(QStringLiteral("DELETE FROM Config WHERE ID = ?"), {second});
    station.prompter.answer(mb::kIdOk);
    page.click("btnOk");

    QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("该设备已被删除，无法保存。")});
    QCOMPARE(station.repository->count(), 1);
    QCOMPARE(station.listTexts(), QStringList{QStringLiteral("A00000000001=设备1")});
    QVERIFY(!station.net->find(QStringLiteral("A00000000002")));
    QCOMPARE(station.net->count(), 1);
    QCOMPARE(page.look(), kViewingLook);
    QCOMPARE(page.page.selectedRow(), -1);
    QCOMPARE(page.texts(), QStringLiteral("||||:|:"));

    // Row 1 now holds the remaining device, and clicking it shows that device.
    QTest::mouseClick(page.page.list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      page.page.list()->visualRect(station.list.index(1)).center());
    QCOMPARE(page.edit("etMachine")->text(), QStringLiteral("A00000000001"));
}

// btnAdvSet shows only while editing an existing device. While editing it sits 5 px right of
// etClass2's right edge and 3 px below its top, and it is checked again after a resize moves the
// editor.
void ConfigPageTest::looksFollowTheState() {
    test::DeviceStation station;
    station.storeDevices(2);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    QCOMPARE(page.look(), kViewingLook);

    page.click("btAdd");
    QCOMPARE(page.look(), kInsertingLook);
    page.click("btnCancel");
    QCOMPARE(page.look(), kViewingLook);

    page.select(1);
    page.click("btEdit");
    QCOMPARE(page.look(), kEditingLook);
    // btnAdvSet floats beside etClass2, wherever the layout puts it.
    QLineEdit* class2 = page.edit("etClass2");
    QPushButton* advSet = page.button("btnAdvSet");
    const auto expected = [class2] {
        return QPoint(class2->x() + class2->width() + 5, class2->y() + 3);
    };
    QCOMPARE(advSet->pos(), expected());
    const QPoint before = class2->pos();
    page.page.resize(page.page.width() + 120, page.page.height() + 80);
    // QTRY_VERIFY waits because the layout moves the editors only once events are processed after
    // the resize.
    QTRY_VERIFY(class2->pos() != before);
    QCOMPARE(advSet->pos(), expected());
    QVERIFY(advSet->geometry().bottom() < class2->geometry().bottom());

    // OK with nothing changed saves and returns the page to viewing.
    page.click("btnOk");
    QCOMPARE(page.look(), kViewingLook);
}

void ConfigPageTest::renders_data() {
    QTest::addColumn<bool>("skin");
    QTest::newRow("skin") << true;
    QTest::newRow("plain") << false;
}

// The style is set before the page is built so that it takes the chosen look. The skin sheet is
// put back before any check can return early, so a failure does not leave the plain style for
// later tests.
void ConfigPageTest::renders() {
    QFETCH(bool, skin);
    qApp->setStyleSheet(skin ? m_skin.styleSheet() : QString());
    test::DeviceStation station;
    station.storeDevices(3);
    station.start();
    ConfigPageDriver page(station);
    QVERIFY(page.show());
    page.select(2);
    const QString look = skin ? QStringLiteral("skin") : QStringLiteral("plain");
    const QImage viewing = test::Snapshot(page.page, QStringLiteral("config-viewing-") + look);
    page.click("btEdit");
    const QImage editing = test::Snapshot(page.page, QStringLiteral("config-editing-") + look);
    page.click("btnCancel");
    qApp->setStyleSheet(m_skin.styleSheet());

    QVERIFY(!viewing.isNull());
    QVERIFY(viewing != editing);
    // Snapshot pixels are scaled by the device pixel ratio, so widget points are multiplied by it:
    // with ratio 2, the point (10, 5) reads pixel (20, 10).
    const qreal ratio = viewing.devicePixelRatio();
    // Viewing draws the editors flat, with no edge against the page; editing frames them.
    QLineEdit* machine = page.edit("etMachine");
    // A point on the code editor's left edge at half its height, and one 3 px to its left: with no
    // frame the two share a colour, and a frame makes them differ.
    const QPoint edge = machine->mapTo(&page.page, QPoint(0, machine->height() / 2));
    const QPoint outside = edge - QPoint(3, 0);
    QCOMPARE(viewing.pixelColor(edge * ratio), viewing.pixelColor(outside * ratio));
    QVERIFY(editing.pixelColor(edge * ratio) != editing.pixelColor(outside * ratio));
    // The delegate painted each device's texts into its own row, in the list's order.
    QListView* list = page.page.list();
    // A title row, then for each device its name, code, number, interval with unit, and both shift
    // times.
    const QList<QStringList> expected{
        {"设备列表"},
        {"设备1", "A00000000001", "1", "8 秒", "00:00", "23:59"},
        {"设备2", "A00000000002", "2", "8 秒", "00:00", "23:59"},
        {"设备3", "A00000000003", "3", "8 秒", "00:00", "23:59"},
    };
    // The row count is compared first, so a missing or extra row fails before the painted texts
    // are compared.
    QCOMPARE(station.list.rowCount(), expected.size());
    // ShownRowsDiffer returns an empty string when the rows match; otherwise its text becomes the
    // failure message.
    const QString differs = test::ShownRowsDiffer(*list, expected);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// Creates the application and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ConfigPageTest)
#include "ConfigPageTest.moc"
