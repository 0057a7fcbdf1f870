// Discovery in the window: the search button, what the discovery service reports reaching the
// network list and the operator, and the address change through the entry's adapter. The test
// runs in a network namespace of its own, so a search never leaves this machine.
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <sched.h>

#include "AssembledWindow.h"
#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "db/StationSchema.h"
#include "devices/NetListModel.h"
#include "devices/THDInfo.h"
#include "devices/ui/NetPage.h"
#include "link/DiscoveryService.h"
#include "support/NetNamespaces.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::Page;

namespace {

// The machine code of the one terminal registered in Config; rowOf and configAddress look it up.
const QString kMachine = QStringLiteral("A00000000001");

// The data is a base of its own so that it is built before AssembledWindow, which takes the
// directory, database and prompter by reference.
struct StationData {
    StationData() {
        // A fresh station database in the temporary directory, plus one Config row for kMachine
        // with Addr 1.
        database = test::OpenFreshStation(dir.databasePath());
        database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
            {kMachine, QStringLiteral("一号门"), 1});
    }
    test::TempDataDir dir;
    test::ScriptedPrompter prompter;
    std::unique_ptr<db::Database> database;
};

// Bases are built in the order they are listed, so StationData's members exist when
// AssembledWindow's constructor uses them.
struct Station : StationData, test::AssembledWindow {
    Station() : AssembledWindow(dir, *database, prompter) {
        window->show();
        // The result is kept in a flag and checked by each test, rather than asserted here.
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->ShowPage(Page::Net);
    }
    devices::ui::NetPage* net() const {
        // The cast assumes the page registered for Page::Net is a NetPage.
        return static_cast<devices::ui::NetPage*>(window->page(Page::Net));
    }
    link::DiscoveryService* discovery() const {
        // The service is looked up by the object name "discovery" among the assembly's children; a
        // null result is checked by the tests.
        return assembly->findChild<link::DiscoveryService*>(QStringLiteral("discovery"));
    }
    QPushButton* button(const char* name) const {
        return net()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The row of `machine` on the network page, or -1.
    int rowOf(const QString& machine) const {
        // The search starts at row 1, so row 0 is never reported. It moves the list's current
        // index as it goes, which leaves the matched row selected; the tests then read that row
        // through selectedEntry().
        for (int row = 1; row < net()->model()->rowCount(); ++row) {
            net()->list()->setCurrentIndex(net()->model()->index(row));
            if (net()->selectedEntry() && net()->selectedEntry()->machine == machine) {
                return row;
            }
        }
        return -1;
    }
    bool exposed = false;
    // Reads IPAddr of kMachine's Config row as text.
    QString configAddress() const {
        return database
            ->scalar(QStringLiteral("SELECT IPAddr FROM Config WHERE Machine = ?"), {kMachine})
            .toString();
    }
};

}  // namespace

class DiscoveryWiringTest : public QObject {
    Q_OBJECT

private slots:
    // unshare(CLONE_NEWNET) moves the process into a new network namespace, and loopback is
    // brought up there. If either step fails, m_isolated stays false and the tests that send on
    // the network skip.
    void initTestCase() {
        // Threads started later (the workers, the program runs) inherit the namespace.
        m_isolated = unshare(CLONE_NEWNET) == 0 && test::Ip({"link", "set", "lo", "up"});
    }

    void buttonStandsAboveChangeIp() {
        Station station;
        QVERIFY(station.exposed);
        QPushButton* button = station.button("btEtherNet");
        QVERIFY(button);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->property("skin").toString(), QStringLiteral("btn.find.ethernet"));
        QCOMPARE(button->toolTip(), QStringLiteral("查找设备"));
        QCOMPARE(button->accessibleName(), QStringLiteral("查找设备"));
        QPushButton* changeIp = station.button("btnChangeIP");
        QVERIFY(changeIp);
        // The search button sits above Change IP, in the same column.
        QVERIFY(button->y() < changeIp->y());
        QCOMPARE(button->x(), changeIp->x());
    }

    void foundTerminalKeepsOneRowWithTheLaterAdapter() {
        Station station;
        QVERIFY(station.exposed);
        link::DiscoveryService* discovery = station.discovery();
        QVERIFY(discovery);
        // The row count before any find, to compare against after each signal.
        const int rows = station.net()->model()->rowCount();

        // The signal is emitted directly on the service, so no search runs; the page handles it as
        // a find.
        emit discovery->deviceFound(kMachine, QStringLiteral("169.254.1.7"),
                                    QStringLiteral("veth0"));
        int row = station.rowOf(kMachine);
        QVERIFY(row > 0);
        devices::THDInfo* entry = station.net()->selectedEntry();
        QVERIFY(entry->found);
        QCOMPARE(entry->adapterName, QStringLiteral("veth0"));
        QCOMPARE(entry->ipAddr, QStringLiteral("169.254.1.7"));

        emit discovery->deviceFound(kMachine, QStringLiteral("169.254.2.7"),
                                    QStringLiteral("veth1"));
        // A second find of the same machine updates its entry in place: the row count and the row
        // stay the same, and the adapter and address become the later ones.
        QCOMPARE(station.net()->model()->rowCount(), rows);
        QCOMPARE(station.rowOf(kMachine), row);
        entry = station.net()->selectedEntry();
        QCOMPARE(entry->adapterName, QStringLiteral("veth1"));
        QCOMPARE(entry->ipAddr, QStringLiteral("169.254.2.7"));

        // An unregistered terminal gets a row of its own.
        emit discovery->deviceFound(QStringLiteral("B0000002"), QStringLiteral("169.254.1.9"),
                                    QStringLiteral("veth0"));
        // A machine not in Config adds exactly one row.
        QCOMPARE(station.net()->model()->rowCount(), rows + 1);
        QVERIFY(station.rowOf(QStringLiteral("B0000002")) > 0);
        QVERIFY(station.net()->selectedEntry()->found);
    }

    void addressChangedIsShown() {
        Station station;
        QVERIFY(station.exposed);
        // The scripted answer is queued before the message appears, so the message is answered
        // without blocking.
        station.prompter.answer(mb::kIdOk);
        emit station.discovery()->addressChanged(QStringLiteral("169.254.3.3"));
        // The message is the success text followed directly by the new address.
        QCOMPARE(station.prompter.texts(),
                 QStringList{QStringLiteral("IP地址修改成功！169.254.3.3")});
    }

    // "lo" exists in the test's namespace, so one worker opens on it. "nosuch0" does not, so no
    // worker opens and the status line names the adapter.
    void changeIpOnFoundEntrySendsThroughItsAdapter_data() {
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<int>("workers");
        QTest::addColumn<QString>("status");
        QTest::newRow("adapter opens") << QStringLiteral("lo") << 1 << QString();
        QTest::newRow("adapter missing") << QStringLiteral("nosuch0") << 0
                                         << QStringLiteral("无法通过网口nosuch0发送修改IP指令：");
    }
    void changeIpOnFoundEntrySendsThroughItsAdapter() {
        QFETCH(QString, adapter);
        QFETCH(int, workers);
        QFETCH(QString, status);
        // Skipped outside a private namespace, so that nothing is sent on this machine's real
        // network.
        if (!m_isolated) {
            QSKIP("no network namespace could be made (needs root)");
        }
        Station station;
        QVERIFY(station.exposed);
        emit station.discovery()->deviceFound(kMachine, QStringLiteral("169.254.1.7"), adapter);
        QVERIFY(station.rowOf(kMachine) > 0);
        // The scripted text is the address given when Change IP asks for one.
        station.prompter.answerText(QStringLiteral("169.254.9.9"));
        QTest::mouseClick(station.button("btnChangeIP"), Qt::LeftButton);
        // workerCount reports how many workers the service holds after the send.
        QCOMPARE(station.discovery()->workerCount(), workers);
        if (status.isEmpty()) {
            QVERIFY2(!station.status.text().contains(QStringLiteral("无法通过网口")),
                     qPrintable(station.status.text()));
        } else {
            // The reason follows: the adapter is not there.
            QVERIFY2(station.status.text().startsWith(status) &&
                         station.status.text().size() > status.size(),
                     qPrintable(station.status.text()));
        }
        // The entry and the database both take the new address, even in the row where sending
        // fails.
        QCOMPARE(station.net()->selectedEntry()->ipAddr, QStringLiteral("169.254.9.9"));
        QCOMPARE(station.configAddress(), QStringLiteral("169.254.9.9"));
    }

    void searchShowsTheLogWhileCtrlIsHeld() {
        if (!m_isolated) {
            QSKIP("no network namespace could be made (needs root)");
        }
        Station station;
        QVERIFY(station.exposed);
        QPushButton* button = station.button("btEtherNet");
        QTest::mouseClick(button, Qt::LeftButton);
        // A plain click shows no message to the operator.
        QVERIFY(station.prompter.texts().isEmpty());
        // QTRY_VERIFY polls, since the status text is set while the search runs.
        QTRY_VERIFY(station.status.text().startsWith(QStringLiteral("搜索所有网络接口")));

        // A separate service run in the same namespace gives the log the Ctrl-click is expected to
        // show.
        const QStringList log = link::DiscoveryService().StartDiscovery();
        QVERIFY(!log.isEmpty());
        station.prompter.answer(mb::kIdOk);
        // With Ctrl held, the log is shown as one message, with its lines joined by newlines.
        QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(station.prompter.texts(), QStringList{log.join(QLatin1Char('\n'))});
    }

private:
    // Set once in initTestCase and read by the tests that need the namespace.
    bool m_isolated = false;
};

QTEST_MAIN(DiscoveryWiringTest)
#include "DiscoveryWiringTest.moc"
