// The network device list: entries from Config, terminals heard from, refresh and removal.
#include <QSignalSpy>
#include <QTest>

#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigRepository.h"
#include "devices/DeviceCombo.h"
#include "devices/NetDeviceList.h"
#include "devices/NetListModel.h"
#include "devices/SkinRows.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::devices;

namespace {

// Builds a Config record with addr fixed at 1. ip and port default to empty and 0, and a port of 0
// is what makes refresh fall back to 9092.
DeviceRecord Device(const QString& machine, const QString& name, const QString& ip = {},
                    int port = 0) {
    DeviceRecord r;
    r.machine = machine;
    r.name = name;
    r.addr = 1;
    r.ipAddr = ip;
    r.port = port;
    return r;
}

// Counts calls to stop() through a shared int, so a test can tell how many entries' readers
// ClearNetEntries stopped.
class CountingReader final : public EntryReader {
public:
    explicit CountingReader(int* stops) : m_stops(stops) {}
    void stop() override { ++*m_stops; }

private:
    // Points at a counter on the calling test's stack, so that counter must outlive every reader
    // made with it.
    int* m_stops;
};

}  // namespace

class NetDeviceListTest : public QObject {
    Q_OBJECT

private:
    // Supplies the database path every test reuses. init deletes that file first, so no rows carry
    // over from an earlier test.
    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    // Built from *m_db and kept as a reference to it, which is why cleanup resets it before the
    // database.
    std::unique_ptr<ConfigRepository> m_repository;
    // Passed to each NetDeviceList. lastSeen and the shown lsttime column are checked against its
    // time.
    test::FakeClock m_clock;

private slots:
    // The order matters: the old file is removed before a fresh station is opened, and the
    // repository is made only once the database exists.
    void init() {
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_repository = std::make_unique<ConfigRepository>(*m_db);
    }
    // Tears down in the reverse order of init, repository first, so it never outlives the database
    // it refers to.
    void cleanup() {
        m_repository.reset();
        m_db.reset();
    }

    // Only codes of exactly 12 characters join the list, in stored order, with the port of
    // Config or 9092.
    void refreshListsFullCodesOnly() {
        // "ABC" has 3 characters, not 12, so refresh skips it. The two full codes take rows 1 and
        // 2 in insert order.
        m_repository->insert(Device(QStringLiteral("ABC"), QStringLiteral("短码")));
        m_repository->insert(
            Device(QStringLiteral("A00000000001"), QStringLiteral("一号"), "10.0.0.1", 0));
        // An explicit port of 9300 is kept as is. The empty name is what makes StateText give the
        // not-registered text for row 2.
        m_repository->insert(Device(QStringLiteral("A00000000002"), QString(), "10.0.0.2", 9300));
        NetDeviceList list(m_clock);
        list.refresh(*m_repository);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.entryAtRow(1)->machine, QStringLiteral("A00000000001"));
        QCOMPARE(list.entryAtRow(1)->port, 9092);
        QCOMPARE(list.entryAtRow(1)->ipAddr, QStringLiteral("10.0.0.1"));
        QCOMPARE(list.entryAtRow(2)->port, 9300);
        QCOMPARE(list.entryAtRow(2)->rowIndex, 2);
        // Row 0 has no entry, because rows count from 1 and the model uses row 0 for its title.
        QVERIFY(!list.entryAtRow(0));
        QCOMPARE(NetDeviceList::StateText(*list.entryAtRow(1)), QStringLiteral("断开"));
        QCOMPARE(NetDeviceList::StateText(*list.entryAtRow(2)), QStringLiteral("未注册"));
    }

    void unknownSenderGetsAnUnnamedOnlineRowUntilRefresh() {
        NetDeviceList list(m_clock);
        NetListModel model(list);
        list.refresh(*m_repository);
        // With Config empty, refresh leaves only the model's title row.
        QCOMPARE(model.rowCount(), 1);  // the title row alone
        // A code missing from Config, with no adapter name, appends a new row instead of returning
        // null.
        THDInfo* entry = list.MarkDeviceSeen(QStringLiteral("B00000000009"),
                                             QStringLiteral("192.168.1.50"), QString());
        QVERIFY(entry);
        QCOMPARE(model.rowCount(), 2);
        const QVariantMap items = model.data(model.index(1), SubItemsRole).toMap();
        // An empty name shows the placeholder title, the state is the online text, and lsttime is
        // m_clock's time formatted as shown.
        QCOMPARE(items.value(QStringLiteral("item.title")).toString(),
                 QStringLiteral("<未命名设备>"));
        QCOMPARE(items.value(QStringLiteral("item.ver")).toString(), QStringLiteral("联机"));
        QCOMPARE(items.value(QStringLiteral("item.destip")).toString(),
                 QStringLiteral("192.168.1.50"));
        QCOMPARE(items.value(QStringLiteral("item.lsttime")).toString(),
                 QStringLiteral("2024-01-31 12:00:00"));
        // An entry created from traffic gets port 0, not the 9092 that refresh gives Config
        // entries.
        QCOMPARE(entry->port, 0);
        // refresh rebuilds the list from Config alone, so the row added from traffic is dropped.
        list.refresh(*m_repository);
        QCOMPARE(model.rowCount(), 1);
    }

    void registeredSenderKeepsConfiguredAddressAndCaseFindsIt() {
        m_repository->insert(
            Device(QStringLiteral("A0000000000B"), QStringLiteral("一号"), "10.0.0.1"));
        NetDeviceList list(m_clock);
        list.refresh(*m_repository);
        // The lower-case code finds the upper-case Config entry: the lookup ignores case, so no
        // second row appears.
        THDInfo* seen = list.MarkDeviceSeen(QStringLiteral("a0000000000b"),
                                            QStringLiteral("10.9.9.9"), QString());
        QCOMPARE(list.count(), 1);
        QCOMPARE(seen, list.entryAtRow(1));
        QCOMPARE(seen->ipAddr, QStringLiteral("10.0.0.1"));
        QVERIFY(seen->online);
        QCOMPARE(seen->lastSeen, m_clock.now());
        // Reached through a discovery adapter, the address is taken.
        list.MarkDeviceSeen(QStringLiteral("A0000000000B"), QStringLiteral("10.9.9.9"),
                            QStringLiteral("veth0"));
        // A call with an adapter name overwrites ipAddr and records adapterName on the same entry.
        QCOMPARE(seen->ipAddr, QStringLiteral("10.9.9.9"));
        QCOMPARE(seen->adapterName, QStringLiteral("veth0"));
        // A code of only spaces gives no entry, and LoadNetEntry below likewise refuses an empty
        // code.
        QVERIFY(!list.MarkDeviceSeen(QStringLiteral("   "), QStringLiteral("1.1.1.1"), {}));
        QVERIFY(!list.LoadNetEntry(QString(), DeviceRecord{}));
    }

    // The rows encode the precedence: non-empty caller text first, then found, then online, then
    // an empty name, with the registered-but-silent text last.
    void stateTextRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("expected");
        QTest::newRow("registered, silent") << "一号" << false << false << ""
                                            << "断开";
        QTest::newRow("not registered") << "" << false << false << ""
                                        << "未注册";
        QTest::newRow("online beats unregistered") << "" << true << false << ""
                                                   << "联机";
        QTest::newRow("found beats online") << "一号" << true << true << ""
                                            << "发现设备";
        QTest::newRow("caller text wins") << "一号" << true << true << "读取超时"
                                          << "读取超时";
    }
    void stateTextRules() {
        QFETCH(QString, name);
        QFETCH(bool, online);
        QFETCH(bool, found);
        QFETCH(QString, caller);
        QFETCH(QString, expected);
        // A default THDInfo with only the three fields StateText reads set, so no list or model
        // takes part.
        THDInfo entry;
        entry.name = name;
        entry.online = online;
        entry.found = found;
        QCOMPARE(NetDeviceList::StateText(entry, caller), expected);
    }

    // A transient state text shows until the next timer redraw computes the state again.
    void transientStateLastsUntilTheNextTick() {
        NetDeviceList list(m_clock);
        NetListModel model(list);
        // No refresh was done, so this new entry is the list's only one, at row 1.
        THDInfo* entry = list.MarkDeviceSeen(QStringLiteral("C00000000001"), "1.2.3.4", {});
        // Draws row 1 with a caller text, which by StateText's rules outranks online.
        list.DrawNetRow(*entry, QStringLiteral("尝试连接"));
        auto state = [&model] {
            return model.data(model.index(1), SubItemsRole).toMap().value("item.ver").toString();
        };
        QCOMPARE(state(), QStringLiteral("尝试连接"));
        // The spy is attached after the transient draw, so it counts only what redrawAll emits:
        // one signal for the one entry.
        QSignalSpy changes(&list, &NetDeviceList::entryChanged);
        // redrawAll recomputes each state without caller text, so the transient text gives way to
        // online.
        list.redrawAll();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(state(), QStringLiteral("联机"));
    }

    void clearStopsReadersAndComparesExactly() {
        int stops = 0;
        NetDeviceList list(m_clock);
        for (const char* code : {"D00000000001", "D00000000002", "D00000000003"}) {
            THDInfo* entry = list.MarkDeviceSeen(QString::fromLatin1(code), "1.1.1.1", {});
            // Each entry gets its own reader sharing one counter. The test never deletes these
            // readers itself.
            entry->reader = new CountingReader(&stops);
        }
        // Unlike MarkDeviceSeen's lookup, removal compares codes exactly, so the lower-case code
        // removes nothing.
        list.ClearNetEntries(QStringLiteral("d00000000002"));  // other case: nothing goes
        QCOMPARE(list.count(), 3);
        list.ClearNetEntries(QStringLiteral("D00000000002"));
        QCOMPARE(list.count(), 2);
        // Only the removed entry's reader was stopped.
        QCOMPARE(stops, 1);
        QCOMPARE(list.entryAtRow(2)->machine, QStringLiteral("D00000000003"));
        // Rows are renumbered after a removal: the third entry moves from row 3 to row 2.
        QCOMPARE(list.entryAtRow(2)->rowIndex, 2);
        // An empty code clears every entry, stopping the two remaining readers: 1 + 2 = 3 stops.
        list.ClearNetEntries(QString());
        QCOMPARE(list.count(), 0);
        QCOMPARE(stops, 3);
    }

    // With withAll the "[全部]" choice is appended last, even when no device exists. Without it, an
    // empty Config gives an empty list.
    void deviceComboContents_data() {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("withAll");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two devices")
            << QStringList{"A", "B"} << true << QStringList{"A", "B", "[全部]"};
        QTest::newRow("usb list") << QStringList{"A", "B"} << false << QStringList{"A", "B"};
        QTest::newRow("empty") << QStringList{} << true << QStringList{"[全部]"};
        QTest::newRow("empty usb list") << QStringList{} << false << QStringList{};
    }
    void deviceComboContents() {
        QFETCH(QStringList, devices);
        QFETCH(bool, withAll);
        QFETCH(QStringList, expected);
        QList<qint64> ids;
        for (const QString& name : devices) {
            // All rows share one machine code, so only the names tell the choices apart. The ids
            // are collected in insert order.
            ids << m_repository->insert(Device(QStringLiteral("E00000000001"), name));
        }
        const QList<DeviceChoice> choices = DeviceChoices(*m_repository, withAll);
        QStringList names;
        for (const DeviceChoice& choice : choices) {
            names << choice.name;
        }
        QCOMPARE(names, expected);
        // Choices keep insert order, and each one's number is the id its insert returned.
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(choices.at(i).number, std::optional<qint64>(ids.at(i)));
        }
        if (withAll) {
            // The appended choice is the only one with no number.
            QVERIFY(!choices.last().number.has_value());
        }
    }
};

QTEST_GUILESS_MAIN(NetDeviceListTest)
#include "NetDeviceListTest.moc"
