// The terminal commands as the composition root wires them into the window: their place on the
// network page and the terminal command port from the settings file.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "AssembledWindow.h"
#include "OpsFixture.h"
#include "UpgradeFixture.h"
#include "app/ui/MainWindow.h"
#include "devices/ui/NetPage.h"
#include "ops/ui/CameraCheckDialog.h"
#include "ops/ui/HDUpdateDialog.h"
#include "ops/ui/UpgradeCommand.h"
#include "ops/ui/VideoPanel.h"

using namespace station;
using namespace station::test;

namespace {

// A fresh station whose one terminal, kTerminal, is registered at 127.0.0.1:`port`.
std::unique_ptr<db::Database> StationWithTerminal(const TempDataDir& dir, quint16 port) {
    std::unique_ptr<db::Database> database = OpenFreshStation(dir.databasePath());
    database->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, IPAddr, Port) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                      {kTerminal, QStringLiteral("一号门"), 1, QStringLiteral("127.0.0.1"), port});
    return database;
}

}  // namespace

class AssembledOpsTest : public QObject {
    Q_OBJECT
private slots:
    void commandsOnTheNetworkPage() {
        TerminalSim sim;
        QVERIFY(sim.start());
        TempDataDir dir;
        // The command port comes from the settings. The entry itself is registered with port 9, so
        // a SetDateTime reaching the simulator shows the settings port was used.
        QVERIFY(dir.writeSettings(QStringLiteral("[Terminal]\nCommandPort=%1\n").arg(sim.port)));
        // The entry's own port is not where the clock goes.
        std::unique_ptr<db::Database> database = StationWithTerminal(dir, 9);
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        auto* page = static_cast<devices::ui::NetPage*>(station.window->page(ui::Page::Net));

        // Separators are written as "-" so the menu's layout is compared along with its texts.
        QStringList menu;
        for (QAction* action : page->moreMenu()->actions()) {
            menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(menu,
                 (QStringList{"浏览器中打开设备主页", "浏览器中打开相机主页", "-", "检测相机并访问",
                              "获取设备信息", "同步电脑时间到设备", "-", "重新读取设备数据",
                              "升级设备软件", "服务器连接模式", "刷新(&R)"}));
        // The page's buttons are found by object name. A missing one fails and names itself.
        for (const char* name : {"btnChangeIP", "btnSendConfig", "btnSendCard", "btGetInfo",
                                 "btRtsp", "btHttp", "btCamHttp"}) {
            QVERIFY2(page->findChild<QPushButton*>(QString::fromLatin1(name)), name);
        }

        // Selects row 1 of the list before the command runs.
        page->list()->setCurrentIndex(page->list()->model()->index(1, 0));
        // Queues an OK for the message box that reports the time was set.
        prompter.answer(mb::kIdOk);
        page->moreMenu()->findChild<QAction*>(QStringLiteral("muSyncTime"))->trigger();
        // Exactly one SetDateTime reaches the simulator and exactly one prompt is shown, starting
        // with the success text.
        QCOMPARE(sim.received(QStringLiteral("SetDateTime")).size(), 1);
        QCOMPARE(prompter.asked().size(), 1);
        QVERIFY(prompter.asked().first().text.startsWith(QStringLiteral("设置设备时间成功：")));
    }

    // The upgrade reaches the terminal's command and module ports, its FTP server and the cloud
    // FTP server named in the settings file, with the accounts' defaults.
    void upgradeFromTheSettings() {
        UpgradeTerminal terminal;
        // The version string is what the terminal reports before the upgrade.
        QVERIFY(terminal.start(QStringLiteral("V1.2_Mar 20240301")));
        terminal.putCloud(QStringLiteral("Brumo.zip"), "PACKAGE");
        terminal.putCloud(QStringLiteral("update.htm"), "SCRIPT");
        terminal.putCloud(QStringLiteral("connect.zip"), "MODULE");
        // A module someone left in the shared temporary folder is never taken.
        QTemporaryDir shared;
        // On Unix, QDir::tempPath() follows TMPDIR, so the planted file lands in a private folder.
        // The guard restores or unsets TMPDIR when the test ends, early failures included.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        const auto restoreTmp = qScopeGuard([&oldTmp] {
            if (oldTmp.isNull()) {
                qunsetenv("TMPDIR");
            } else {
                qputenv("TMPDIR", oldTmp);
            }
        });
        {
            QFile planted(QDir(QDir::tempPath()).filePath(QStringLiteral("connect.zip")));
            QVERIFY(planted.open(QIODevice::WriteOnly));
            planted.write("PLANTED");
        }
        TempDataDir dir;
        QVERIFY(dir.writeSettings(
            QStringLiteral("[Terminal]\nCommandPort=%1\nModulePort=%2\nFtpPort=%3\n"
                           "[Cloud]\nServer=127.0.0.1\nFtpPort=%4\n")
                .arg(terminal.commandPort)
                .arg(terminal.modulePort)
                .arg(terminal.terminalFtp.port())
                .arg(terminal.cloudFtp.port())));
        // Port 9 again, so the upgrade has to use the ports from the settings file.
        std::unique_ptr<db::Database> database = StationWithTerminal(dir, 9);
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        auto* page = static_cast<devices::ui::NetPage*>(station.window->page(ui::Page::Net));
        auto* command = page->findChild<ops::ui::UpgradeCommand*>();
        QVERIFY(command);
        // Replaces the modal run. It ticks the first entry of lstAppendApp, presses update, and
        // returns the dialog's result.
        command->setDialogRunner([](ops::ui::HDUpdateDialog& dialog) {
            dialog.findChild<QListWidget*>(QStringLiteral("lstAppendApp"))
                ->item(0)
                ->setCheckState(Qt::Checked);  // 通讯模块
            dialog.btnUpdateClick();
            return dialog.result();
        });
        page->list()->setCurrentIndex(page->list()->model()->index(1, 0));
        prompter.answer(mb::kIdOk);
        page->moreMenu()->findChild<QAction*>(QStringLiteral("muUpgrade"))->trigger();
        // The single prompt must carry the version the terminal reports after the upgrade.
        QCOMPARE(prompter.texts(),
                 QStringList{QStringLiteral("升级完成!,版本号为：SIM-2.0.0 20260101")});
        // Both the package and the module the terminal received must be the cloud's copies.
        QCOMPARE(terminal.homeFile(QStringLiteral("Brumo.zip")), QByteArray("PACKAGE"));
        QCOMPARE(terminal.homeFile(QStringLiteral("connect.zip")), QByteArray("MODULE"));
        QCOMPARE(station.status.text(), QStringLiteral("升级完成!"));
    }

    // "检测相机并访问" opens the camera dialog for the selected terminal, which reads its cameras.
    void cameraDialogFromTheMenu() {
        TerminalSim sim;
        QVERIFY(sim.start());
        TempDataDir dir;
        std::unique_ptr<db::Database> database = StationWithTerminal(dir, sim.port);
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        auto* page = static_cast<devices::ui::NetPage*>(station.window->page(ui::Page::Net));
        // The dialog already exists before the menu is used and is found by its object name.
        auto* dialog =
            station.window->findChild<ops::ui::CameraCheckDialog*>(QStringLiteral("Tfmcamcheck"));
        QVERIFY(dialog);
        int runs = 0;
        // Counts runs and shows the dialog without blocking. Returning 0 ends the command.
        dialog->setDialogRunner([&runs](ops::ui::CameraCheckDialog& d) {
            ++runs;
            d.show();
            return 0;
        });
        page->list()->setCurrentIndex(page->list()->model()->index(1, 0));
        page->moreMenu()->findChild<QAction*>(QStringLiteral("muCheckCam"))->trigger();
        QCOMPARE(runs, 1);
        // The address comes from the entry's IPAddr. GetInfo reaches the simulator on the entry's
        // own port, set to sim.port here.
        QCOMPARE(dialog->terminalAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 1);
        // Hidden so the shown dialog does not outlive the test's checks.
        dialog->hide();
    }

    // A record a terminal sends shows its first photo, already in the photo store, in pnlRtsp.
    void recordNoticePreviewsPhoto() {
        TempDataDir dir;
        std::unique_ptr<db::Database> database = OpenFreshStation(dir.databasePath());
        // No IPAddr or port: the record arrives from the terminal instead.
        database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
            {kTerminal, QStringLiteral("一号门"), 1});
        // Photo of 72×54 stored under PIC/<terminal>/a/b.jpg.
        QVERIFY(
            QDir().mkpath(dir.filePath(QStringLiteral("PIC/") + kTerminal + QStringLiteral("/a"))));
        QVERIFY(
            QImage(72, 54, QImage::Format_RGB32)
                .save(dir.filePath(QStringLiteral("PIC/") + kTerminal + QStringLiteral("/a/b.jpg")),
                      "JPG"));
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter, true);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));

        link::Message record;
        // img1 holds the terminal's path /mnt/mmc/DCIM/a/b.jpg. The test expects it to resolve to
        // the stored photo under PIC/<terminal>.
        for (const auto& [key, value] : {std::pair{"Src", kTerminal},
                                         {"CMD", QStringLiteral("STORE")},
                                         {"machine", kTerminal},
                                         {"CardID", QStringLiteral("0001")},
                                         {"PlateNo", QStringLiteral("京A1")},
                                         {"IoDate", QStringLiteral("2024-01-31 08:00:00")},
                                         {"IoState", QStringLiteral("第1次刷卡")},
                                         {"img1", QStringLiteral("/mnt/mmc/DCIM/a/b.jpg")}}) {
            record.set(QString::fromLatin1(key), value);
        }
        // Over UDP, where a record's photo paths are mapped into the store.
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        // The datagram is sent GBK-encoded to the station's port, and the answer comes back to
        // this socket.
        socket.writeDatagram(record.toGbk(), QHostAddress::LocalHost, station.port);
        QTRY_VERIFY_WITH_TIMEOUT(socket.hasPendingDatagrams(), 5000);
        const std::optional<link::Message> answer =
            link::Message::Parse(socket.receiveDatagram().data());
        QVERIFY(answer);
        // Result 1 confirms the record was accepted.
        QCOMPARE(answer->integer(QStringLiteral("Result")), 1);

        auto* panel = station.window->findChild<ops::ui::VideoPanel*>(QStringLiteral("pnlRtsp"));
        QVERIFY(panel);
        // Polls for up to 5 seconds until the panel shows a picture of the stored photo's 72×54
        // size.
        QTRY_COMPARE_WITH_TIMEOUT(panel->picture().size(), QSize(72, 54), 5000);
    }
};

QTEST_MAIN(AssembledOpsTest)
#include "AssembledOpsTest.moc"
