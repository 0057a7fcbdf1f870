// The configuration page's rules without its widgets.
#include <QSignalSpy>
#include <QTest>

#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "devices/SkinRows.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::devices;

// Each test works on a database file that init deletes and opens afresh. Only the repository, list
// model, network list and editor are real; no widgets take part.
class ConfigEditorTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory serves all tests of the object; its database file is removed in init
    // so no test sees another's rows.
    test::TempDataDir m_dir;
    // The clock is given to the network list; none of these tests advances it.
    test::FakeClock m_clock;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<ConfigRepository> m_repository;
    std::unique_ptr<ConfigListModel> m_list;
    std::unique_ptr<NetDeviceList> m_net;
    std::unique_ptr<ConfigEditor> m_editor;

    // Each device stored here gets the next number after those already stored: 1, 2, 3 for three
    // calls. It also gets a BrushBetween of 8. The repository's id for the row is returned.
    qint64 store(const QString& machine, const QString& name) {
        DeviceRecord r;
        r.machine = machine;
        r.name = name;
        r.addr = m_repository->count() + 1;
        r.brushBetween = 8;
        return m_repository->insert(r);
    }

    // As at start-up: the list filled from Config, the network list refreshed.
    void start() {
        // The list is filled before the network list is refreshed, as the page does at start-up.
        m_editor->fillList();
        m_net->refresh(*m_repository);
    }

    // This mimics the operator typing only the device code into the form. Every other value stays
    // as the editor currently holds it, such as the defaults addNew filled in.
    DeviceRecord typed(const QString& machine) {
        DeviceRecord r = m_editor->current();
        r.machine = machine;
        return r;
    }

private slots:
    void init() {
        // Removing the file first makes each test start from an empty station database.
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_repository = std::make_unique<ConfigRepository>(*m_db);
        m_list = std::make_unique<ConfigListModel>();
        m_net = std::make_unique<NetDeviceList>(m_clock);
        // The editor takes references to the repository, list and network list, so it is made
        // last.
        m_editor = std::make_unique<ConfigEditor>(*m_repository, *m_list, *m_net);
    }
    void cleanup() {
        // The editor goes first because it refers to the objects reset after it. The database goes
        // last because the repository uses it.
        m_editor.reset();
        m_net.reset();
        m_list.reset();
        m_repository.reset();
        m_db.reset();
    }

    void emptyConfigShowsTitleRowsOnly() {
        start();
        // With no devices, only the title row is listed, at row 0. That is why device rows are
        // counted from 1 in the tests below.
        QCOMPARE(m_list->rowCount(), 1);
        QCOMPARE(m_list->data(m_list->index(0), TemplateRole).toString(),
                 QStringLiteral("item.title"));
        QCOMPARE(m_list->data(m_list->index(0), SubItemsRole).toMap().value("item.text"),
                 QVariant(QStringLiteral("设备列表")));
        QCOMPARE(m_net->count(), 0);
    }

    void listRowsCarryTextAndSubItems() {
        store(QStringLiteral("ABC"), QStringLiteral("短码设备"));
        store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        // Two devices plus the title row give three rows.
        QCOMPARE(m_list->rowCount(), 3);
        QCOMPARE(m_list->data(m_list->index(1), Qt::DisplayRole).toString(),
                 QStringLiteral("ABC=短码设备"));
        const QVariantMap items = m_list->data(m_list->index(2), SubItemsRole).toMap();
        QCOMPARE(items.value("item.machine").toString(), QStringLiteral("A00000000001"));
        // The second device stored gets number 2 from store.
        QCOMPARE(items.value("item.addr").toString(), QStringLiteral("2"));
        QCOMPARE(items.value("item.brushbetween").toString(), QStringLiteral("8 秒"));
        QCOMPARE(items.value("item.logo").toString(), QStringLiteral("item.logo.skinse"));
        // The three-character code is listed here but not in the network list.
        QCOMPARE(m_net->count(), 1);
        QCOMPARE(m_net->entryAtRow(1)->machine, QStringLiteral("A00000000001"));
    }

    void newDeviceNumberFollowsTheShownDevices_data() {
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<int>("addr");
        QTest::addColumn<QString>("name");
        // With three devices stored and none shown, Add proposes 4. After clicking the row of
        // device 2, it proposes 2. The name is the number written with two digits before 号设备.
        QTest::newRow("after start-up") << 0 << 4 << "04号设备";
        QTest::newRow("after a click") << 2 << 2 << "02号设备";
    }
    void newDeviceNumberFollowsTheShownDevices() {
        QFETCH(int, clickedRow);
        QFETCH(int, addr);
        QFETCH(QString, name);
        for (int i = 1; i <= 3; ++i) {
            store(QStringLiteral("A0000000000%1").arg(i), QStringLiteral("设备%1").arg(i));
        }
        start();
        // Row 0 is the title row, so 0 here means no device was clicked.
        if (clickedRow > 0) {
            m_editor->select(clickedRow);
        }
        // Add puts the editor in Inserting, with BrushBetween 8, a day from 00:00 to 23:59, and
        // the remaining settings empty or off.
        m_editor->addNew();
        QCOMPARE(m_editor->state(), ConfigEditor::State::Inserting);
        const DeviceRecord& fresh = m_editor->current();
        QCOMPARE(fresh.addr, addr);
        QCOMPARE(fresh.name, name);
        QCOMPARE(fresh.brushBetween, 8);
        QCOMPARE(fresh.morningStart, QStringLiteral("00:00"));
        QCOMPARE(fresh.eveningStart, QStringLiteral("23:59"));
        QVERIFY(fresh.nightStart.isEmpty() && fresh.ledText.isEmpty() && !fresh.showC3);
    }

    void savingChecksTheRecord_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("addr");
        QTest::addColumn<QString>("class1");
        QTest::addColumn<QString>("refusal");
        // The device code must have exactly 12 characters and the number must lie in 1 to 99, both
        // ends included. A shift time needs hours and minutes after the colon. An empty refusal
        // means the save goes through.
        QTest::newRow("11 characters") << "A0000000001" << 1 << "07:00"
                                       << "设备编码不正确！";
        QTest::newRow("13 characters") << "A000000000011" << 1 << "07:00"
                                       << "设备编码不正确！";
        QTest::newRow("12 characters") << "A00000000001" << 1 << "07:00"
                                       << "";
        QTest::newRow("number 0") << "A00000000001" << 0 << "07:00"
                                  << "设备序号必须在1到99之间！";
        QTest::newRow("number 100") << "A00000000001" << 100 << "07:00"
                                    << "设备序号必须在1到99之间！";
        QTest::newRow("number 99") << "A00000000001" << 99 << "07:00"
                                   << "";
        QTest::newRow("half a time") << "A00000000001" << 1 << "07:"
                                     << "班次时间“07:”不正确，应为“时:分”（如 07:30）！";
    }
    void savingChecksTheRecord() {
        QFETCH(QString, machine);
        QFETCH(int, addr);
        QFETCH(QString, class1);
        QFETCH(QString, refusal);
        start();
        m_editor->addNew();
        DeviceRecord record = typed(machine);
        record.addr = addr;
        record.morningStart = class1;
        // post returns the refusal text, or an empty string when the record was saved.
        QCOMPARE(m_editor->post(record), refusal);
        if (refusal.isEmpty()) {
            QCOMPARE(m_repository->count(), 1);
            QCOMPARE(m_editor->state(), ConfigEditor::State::Viewing);
            QCOMPARE(m_list->rowCount(), 2);
            // The name stays the 01号设备 that Add proposed on an empty list, even in the case where
            // the number was set to 99.
            QCOMPARE(m_list->data(m_list->index(1), Qt::DisplayRole).toString(),
                     machine + QStringLiteral("=01号设备"));
            QCOMPARE(m_net->count(), 1);
            // After saving, the editor shows the new device, whose id is the one at list row 1.
            QCOMPARE(m_editor->current().id, m_list->idAt(1));
        } else {
            QCOMPARE(m_repository->count(), 0);
            // A refused insert stores nothing and keeps the editor in Inserting, so the typed
            // values can be corrected.
            QCOMPARE(m_editor->state(), ConfigEditor::State::Inserting);
            QCOMPARE(m_list->rowCount(), 1);
        }
    }

    void changedCodeAddsANetworkEntryAndKeepsTheOld() {
        store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        m_editor->select(1);
        QCOMPARE(m_editor->beginEdit(1), QString());
        QCOMPARE(m_editor->state(), ConfigEditor::State::Editing);
        // Changing the code of a stored device adds an entry for the new code. The entry for the
        // old code is left in the network list.
        QCOMPARE(m_editor->post(typed(QStringLiteral("B00000000001"))), QString());
        QCOMPARE(m_net->count(), 2);
        QVERIFY(m_net->find(QStringLiteral("A00000000001")));
        QVERIFY(m_net->find(QStringLiteral("B00000000001")));
        QCOMPARE(m_repository->byId(m_list->idAt(1))->machine, QStringLiteral("B00000000001"));
        // The list row keeps the text it was added with; its sub-items follow.
        QCOMPARE(m_list->data(m_list->index(1), Qt::DisplayRole).toString(),
                 QStringLiteral("A00000000001=一号"));
        QCOMPARE(m_list->data(m_list->index(1), SubItemsRole).toMap().value("item.machine"),
                 QVariant(QStringLiteral("B00000000001")));
        m_net->refresh(*m_repository);
        // Only a refresh from Config drops the entry for the old code, since no stored device has
        // it any more.
        QCOMPARE(m_net->count(), 1);
    }

    void editAndDeleteNeedADeviceRow() {
        store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        // Row -1 is no selection and row 0 is the title row. Both refusals name the row they were
        // given.
        QCOMPARE(m_editor->beginEdit(-1), QStringLiteral("不能编辑所选条目(-1)！"));
        QCOMPARE(m_editor->beginEdit(0), QStringLiteral("不能编辑所选条目(0)！"));
        QCOMPARE(m_editor->deleteRefusal(0), QStringLiteral("不能删除所选条目(0)！"));
        QCOMPARE(m_editor->deleteRefusal(-1), QStringLiteral("不能删除所选条目(-1)！"));
        QCOMPARE(m_editor->deleteRefusal(1), QString());
        // Asking whether a delete is allowed does not leave Viewing.
        QCOMPARE(m_editor->state(), ConfigEditor::State::Viewing);
    }

    void deleteRemovesRowRecordAndNetworkEntry() {
        store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        store(QStringLiteral("A00000000002"), QStringLiteral("二号"));
        start();
        m_editor->select(2);
        m_editor->remove(2);
        // The title row and device 1 remain in the list; only device 2 is gone from the list,
        // Config and the network list.
        QCOMPARE(m_list->rowCount(), 2);
        QCOMPARE(m_repository->count(), 1);
        QVERIFY(!m_net->find(QStringLiteral("A00000000002")));
        QVERIFY(m_net->find(QStringLiteral("A00000000001")));
    }

    void cancelDropsTheEdit() {
        store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        m_editor->select(1);
        m_editor->beginEdit(1);
        // Cancel ends the edit and shows the stored values again, dropping the edit.
        m_editor->cancel();
        QCOMPARE(m_editor->state(), ConfigEditor::State::Viewing);
        QCOMPARE(m_editor->current().name, QStringLiteral("一号"));
        m_editor->addNew();
        // Cancelling an Add stores nothing, so only the device stored before remains.
        m_editor->cancel();
        QCOMPARE(m_repository->count(), 1);
    }

    // Saving writes only the columns the page edits: what another connection stored meanwhile
    // in the others (an address change, a record pull) survives, and the network entry shows it.
    void saveKeepsWhatOthersWroteMeanwhile_data() {
        QTest::addColumn<bool>("advancedOk");
        // Both save paths must keep the other connection's values.
        QTest::newRow("OK") << false;
        QTest::newRow("advanced settings OK") << true;
    }
    void saveKeepsWhatOthersWroteMeanwhile() {
        QFETCH(bool, advancedOk);
        const qint64 id = store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        m_editor->select(1);
        QCOMPARE(m_editor->beginEdit(1), QString());

        // The second connection stands for another program on the same file. It writes after
        // beginEdit, so the editor started from the row as it was before.
        std::unique_ptr<db::Database> other =
            db::Database::Open(m_dir.databasePath(), QString(), db::OpenMode::Shared);
        // These columns are never changed on the page.
        other->execute(QStringLiteral("UPDATE Config SET IPAddr = ?, Port = ?, lstTime = ?, "
                                      "Ver = ?, Used = ? WHERE ID = ?"),
                       {QStringLiteral("10.1.2.3"), 9093, QStringLiteral("2024-05-06 07:08:09"),
                        QStringLiteral("V2.1"), 1, id});

        DeviceRecord edited = m_editor->current();
        edited.name = QStringLiteral("改名");
        QCOMPARE(advancedOk ? m_editor->postAndKeepEditing(edited) : m_editor->post(edited),
                 QString());
        // The value is read through the other connection, so it shows what the file holds.
        const QString stored =
            other
                ->scalar(QStringLiteral("SELECT Name || '|' || IPAddr || '|' || Port || '|' || "
                                        "lstTime || '|' || Ver || '|' || Used FROM Config "
                                        "WHERE ID = ?"),
                         {id})
                .toString();
        // Only Name was written by the save. Each value the other connection wrote is still
        // stored.
        QCOMPARE(stored, QStringLiteral("改名|10.1.2.3|9093|2024-05-06 07:08:09|V2.1|1"));
        // After saving, the editor holds the row as stored, including the other connection's
        // address.
        QCOMPARE(m_editor->current().ipAddr, QStringLiteral("10.1.2.3"));
        const THDInfo* entry = m_net->find(QStringLiteral("A00000000001"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("改名"));
        // The network entry is rebuilt from the stored row, so it shows the new name together with
        // the address written elsewhere.
        QCOMPARE(entry->ipAddr, QStringLiteral("10.1.2.3"));
        QCOMPARE(entry->port, 9093);
    }

    // Saving writes only the values the operator changed: what another connection wrote
    // meanwhile in the others survives, and a NULL the operator did not touch stays NULL.
    void saveWritesOnlyChangedValues_data() {
        QTest::addColumn<bool>("advancedOk");
        QTest::newRow("OK") << false;
        QTest::newRow("advanced settings OK") << true;
    }
    void saveWritesOnlyChangedValues() {
        QFETCH(bool, advancedOk);
        std::unique_ptr<db::Database> other =
            db::Database::Open(m_dir.databasePath(), QString(), db::OpenMode::Shared);
        // Class3, LEDText, ShowC3 and DisAddCard are left out, so they start as NULL.
        other->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, BrushBetween, "
                                      "Class1, Class2) VALUES (?, ?, ?, ?, ?, ?)"),
                       {QStringLiteral("A00000000001"), QStringLiteral("一号"), 1, 8,
                        QStringLiteral("07:00"), QStringLiteral("19:00")});
        const qint64 id = other->lastInsertRowId();
        start();
        m_editor->select(1);
        QCOMPARE(m_editor->beginEdit(1), QString());

        // Unlike the test above, these columns are ones the page does edit. The operator leaves
        // them untouched.
        other->execute(QStringLiteral("UPDATE Config SET Addr = ?, BrushBetween = ?, Class1 = ?, "
                                      "LEDText = ? WHERE ID = ?"),
                       {9, 30, QStringLiteral("06:00"), QStringLiteral("cli"), id});

        DeviceRecord edited = m_editor->current();
        edited.name = QStringLiteral("改名");
        // eveningStart is stored in Class2, as the read-back shows.
        edited.eveningStart = QStringLiteral("20:00");
        QCOMPARE(advancedOk ? m_editor->postAndKeepEditing(edited) : m_editor->post(edited),
                 QString());
        // quote() tells a stored NULL apart from an empty text or a zero.
        const QString stored =
            other
                ->scalar(QStringLiteral("SELECT quote(Name) || '|' || quote(Addr) || '|' || "
                                        "quote(BrushBetween) || '|' || quote(Class1) || '|' || "
                                        "quote(Class2) || '|' || quote(LEDText) || '|' || "
                                        "quote(ShowC3) || '|' || quote(DisAddCard) || '|' || "
                                        "quote(Class3) FROM Config WHERE ID = ?"),
                         {id})
                .toString();
        // Name and Class2 take the operator's values. Addr 9, BrushBetween 30, Class1 06:00 and
        // LEDText cli from the other connection survive. The three untouched NULLs are not written
        // as empty or false.
        QCOMPARE(stored, QStringLiteral("'改名'|9|30|'06:00'|'20:00'|'cli'|NULL|NULL|NULL"));
        // The editors and the list show the row as stored.
        QCOMPARE(m_editor->current().addr, 9);
        QCOMPARE(m_editor->current().ledText, QStringLiteral("cli"));
        QCOMPARE(m_list->data(m_list->index(1), SubItemsRole).toMap().value("item.class1"),
                 QVariant(QStringLiteral("06:00")));
    }

    // OK with nothing changed writes nothing and still ends the edit.
    void unchangedSaveWritesNothing() {
        const qint64 id = store(QStringLiteral("A00000000001"), QStringLiteral("一号"));
        start();
        m_editor->select(1);
        QCOMPARE(m_editor->beginEdit(1), QString());
        std::unique_ptr<db::Database> other =
            db::Database::Open(m_dir.databasePath(), QString(), db::OpenMode::Shared);
        // Name and Addr are changed elsewhere while the editor holds the old values.
        other->execute(QStringLiteral("UPDATE Config SET Name = ?, Addr = ? WHERE ID = ?"),
                       {QStringLiteral("外部"), 7, id});

        // Posting the record unchanged returns no refusal, ends the edit, and leaves the other
        // connection's Name and Addr in place.
        QCOMPARE(m_editor->post(m_editor->current()), QString());
        QCOMPARE(m_editor->state(), ConfigEditor::State::Viewing);
        QCOMPARE(m_repository->byId(id)->name, QStringLiteral("外部"));
        QCOMPARE(m_repository->byId(id)->addr, 7);
        // The editor and the network list pick up the externally written name after the save.
        QCOMPARE(m_editor->current().name, QStringLiteral("外部"));
        QCOMPARE(m_net->find(QStringLiteral("A00000000001"))->name, QStringLiteral("外部"));
    }

    // A device that another connection deleted during the edit is not saved, nor stored again:
    // the save is refused, the edit ends and neither list shows the device any more.
    void saveOfADeletedDeviceIsRefused_data() {
        QTest::addColumn<bool>("advancedOk");
        QTest::addColumn<QString>("newName");
        QTest::newRow("OK") << false << "T2Z";
        // An empty newName leaves the record as it was, so the refusal also holds when nothing was
        // changed.
        QTest::newRow("OK, nothing changed") << false << "";
        QTest::newRow("advanced settings OK") << true << "T2Z";
    }
    void saveOfADeletedDeviceIsRefused() {
        QFETCH(bool, advancedOk);
        QFETCH(QString, newName);
        store(QStringLiteral("A00000000001"), QStringLiteral("T1"));
        const qint64 id = store(QStringLiteral("A00000000002"), QStringLiteral("T2"));
        start();
        m_editor->select(2);
        QCOMPARE(m_editor->beginEdit(2), QString());
        std::unique_ptr<db::Database> other =
            db::Database::Open(m_dir.databasePath(), QString(), db::OpenMode::Shared);
        // One affected row confirms that device 2 is gone before the save.
        QCOMPARE(other->execute(QStringLiteral("DELETE FROM Config WHERE ID = ?"), {id}), 1);

        DeviceRecord edited = m_editor->current();
        if (!newName.isEmpty()) {
            edited.name = newName;
        }
        QCOMPARE(advancedOk ? m_editor->postAndKeepEditing(edited) : m_editor->post(edited),
                 QStringLiteral("该设备已被删除，无法保存。"));
        // Neither an update nor a fresh insert happened: no row has the old id or the old code.
        QCOMPARE(m_repository->count(), 1);
        QVERIFY(!m_repository->byId(id));
        QVERIFY(!m_repository->byMachine(QStringLiteral("A00000000002")));
        QCOMPARE(m_editor->state(), ConfigEditor::State::Viewing);
        // After the refusal the editor shows no device; id 0 marks that state.
        QCOMPARE(m_editor->current().id, 0);
        QCOMPARE(m_list->rowCount(), 2);
        // The deleted device's row leaves the list, leaving the title row and T1.
        QCOMPARE(m_list->rowOf(id), -1);
        QVERIFY(!m_net->find(QStringLiteral("A00000000002")));
        QCOMPARE(m_net->count(), 1);
        QVERIFY(m_net->find(QStringLiteral("A00000000001")));
    }

    // Only a changed device number or shift time is checked: a device stored with number 0
    // and an odd time can be renamed, but a new value must be valid.
    void onlyChangedValuesAreChecked() {
        // The repository stores this record without the editor's checks. Its number is left at 0,
        // and 7:3 is not in hours:minutes form.
        DeviceRecord imported;
        imported.machine = QStringLiteral("A00000000001");
        imported.name = QStringLiteral("导入");
        imported.morningStart = QStringLiteral("7:3");
        const qint64 id = m_repository->insert(imported);
        start();
        m_editor->select(1);
        QCOMPARE(m_editor->beginEdit(1), QString());
        DeviceRecord edited = m_editor->current();
        edited.addr = 100;
        QCOMPARE(m_editor->post(edited), QStringLiteral("设备序号必须在1到99之间！"));
        // The copy is taken afresh before each try so that each one changes a single value. The
        // refused save did not take 100 into the editor's record, as the final stored number 0
        // shows.
        edited = m_editor->current();
        edited.eveningStart = QStringLiteral("9:");
        // A newly entered time is checked, while the stored 7:3 in another field is not.
        QCOMPARE(m_editor->post(edited),
                 QStringLiteral("班次时间“9:”不正确，应为“时:分”（如 07:30）！"));
        edited = m_editor->current();
        edited.name = QStringLiteral("改名");
        QCOMPARE(m_editor->post(edited), QString());
        QCOMPARE(m_repository->byId(id)->name, QStringLiteral("改名"));
        QCOMPARE(m_repository->byId(id)->addr, 0);
        // The rename is saved without touching the number 0 or the time 7:3 that would fail the
        // checks.
        QCOMPARE(m_repository->byId(id)->morningStart, QStringLiteral("7:3"));
    }

    // Start-up lists the devices but shows none; a second Add counts the first one's device.
    void startShowsNoDeviceAndAddsCountOn() {
        for (int i = 1; i <= 3; ++i) {
            store(QStringLiteral("A0000000000%1").arg(i), QStringLiteral("设备%1").arg(i));
        }
        start();
        // Start-up fills the list but leaves no device in the editor.
        QCOMPARE(m_editor->current().id, 0);
        QVERIFY(m_editor->current().machine.isEmpty());
        m_editor->select(2);
        // With device 2 shown, the first Add proposes 2. Once that device is saved and shown, the
        // next Add proposes 3.
        for (int n = 2; n <= 3; ++n) {
            m_editor->addNew();
            QCOMPARE(m_editor->current().addr, n);
            QCOMPARE(m_editor->post(typed(QStringLiteral("B0000000000%1").arg(n))), QString());
        }
        // The device added last is in view, so it can be edited at once.
        const int added = m_list->rowOf(m_editor->current().id);
        QCOMPARE(m_editor->beginEdit(added), QString());
        QCOMPARE(m_editor->state(), ConfigEditor::State::Editing);
        QCOMPARE(m_editor->current().machine, QStringLiteral("B00000000003"));
    }

    // The advanced settings' OK saves at once and the page stays in editing.
    void advancedSettingsSaveAndKeepEditing() {
        start();
        m_editor->addNew();
        DeviceRecord record = typed(QStringLiteral("A00000000001"));
        record.showC3 = true;
        record.nightStart = QStringLiteral("16:00");
        record.ledText = QStringLiteral("欢迎");
        // Saving from the advanced settings stores the new device and moves the editor from
        // Inserting to Editing, not back to Viewing.
        QCOMPARE(m_editor->postAndKeepEditing(record), QString());
        QCOMPARE(m_editor->state(), ConfigEditor::State::Editing);
        const qint64 id = m_editor->current().id;
        QVERIFY(id > 0);
        QCOMPARE(m_repository->byId(id)->ledText, QStringLiteral("欢迎"));
        record = m_editor->current();
        record.name = QStringLiteral("改名");
        // This save updates the same row rather than inserting a second one. It keeps the showC3
        // value saved a step earlier.
        QCOMPARE(m_editor->post(record), QString());
        QCOMPARE(m_repository->count(), 1);
        QCOMPARE(m_repository->byId(id)->name, QStringLiteral("改名"));
        QVERIFY(m_repository->byId(id)->showC3);
    }
};

QTEST_GUILESS_MAIN(ConfigEditorTest)
#include "ConfigEditorTest.moc"
