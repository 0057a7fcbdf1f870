// The terminal commands as the composition root wires them into the window: their place on the
// network page and the terminal command port from the settings file.
#include <QAction>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include "AssembledWindow.h"
#include "OpsFixture.h"
#include "app/ui/MainWindow.h"
#include "devices/ui/NetPage.h"
#include "ops/ui/CameraCheckDialog.h"

using namespace station;
using namespace station::test;

class AssembledOpsTest : public QObject {
    Q_OBJECT
private slots:
    void commandsOnTheNetworkPage() {
        TerminalSim sim;
        QVERIFY(sim.start());
        TempDataDir dir;
        QVERIFY(dir.writeSettings(QStringLiteral("[Terminal]\nCommandPort=%1\n").arg(sim.port)));
        std::unique_ptr<db::Database> database = OpenFreshStation(dir.databasePath());
        // The entry's own port is not where the clock goes.
        database->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, IPAddr, Port) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {kTerminal, QStringLiteral("一号门"), 1, QStringLiteral("127.0.0.1"), 9});
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        auto* page = static_cast<devices::ui::NetPage*>(station.window->page(ui::Page::Net));

        QStringList menu;
        for (QAction* action : page->moreMenu()->actions()) {
            menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(menu, (QStringList{"获取设备信息", "同步电脑时间到设备", "-", "重新读取设备数据",
                                    "检测相机并访问", "服务器连接模式", "刷新(&R)"}));
        for (const char* name : {"btnChangeIP", "btnSendConfig", "btnSendCard", "btGetInfo"}) {
            QVERIFY2(page->findChild<QPushButton*>(QString::fromLatin1(name)), name);
        }

        page->list()->setCurrentIndex(page->list()->model()->index(1, 0));
        prompter.answer(mb::kIdOk);
        page->moreMenu()->findChild<QAction*>(QStringLiteral("muSyncTime"))->trigger();
        QCOMPARE(sim.received(QStringLiteral("SetDateTime")).size(), 1);
        QCOMPARE(prompter.asked().size(), 1);
        QVERIFY(prompter.asked().first().text.startsWith(QStringLiteral("设置设备时间成功：")));
    }

    // "检测相机并访问" opens the camera dialog for the selected terminal, which reads its cameras.
    void cameraDialogFromTheMenu() {
        TerminalSim sim;
        QVERIFY(sim.start());
        TempDataDir dir;
        std::unique_ptr<db::Database> database = OpenFreshStation(dir.databasePath());
        database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr, IPAddr, Port) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {kTerminal, QStringLiteral("一号门"), 1, QStringLiteral("127.0.0.1"), sim.port});
        ScriptedPrompter prompter;
        AssembledWindow station(dir, *database, prompter);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        auto* page = static_cast<devices::ui::NetPage*>(station.window->page(ui::Page::Net));
        auto* dialog =
            station.window->findChild<ops::ui::CameraCheckDialog*>(QStringLiteral("Tfmcamcheck"));
        QVERIFY(dialog);
        int runs = 0;
        dialog->setDialogRunner([&runs](ops::ui::CameraCheckDialog& d) {
            ++runs;
            d.show();
            return 0;
        });
        page->list()->setCurrentIndex(page->list()->model()->index(1, 0));
        page->moreMenu()->findChild<QAction*>(QStringLiteral("muCheckCam"))->trigger();
        QCOMPARE(runs, 1);
        QCOMPARE(dialog->terminalAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 1);
        dialog->hide();
    }
};

QTEST_MAIN(AssembledOpsTest)
#include "AssembledOpsTest.moc"
