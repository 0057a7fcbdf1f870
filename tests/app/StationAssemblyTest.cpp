// The window as the station runs it: the pages in place, the show and close steps, server mode
// and what terminals report reaching the window.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "AssembledWindow.h"
#include "app/LoginGate.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationAssembly.h"
#include "cards/ui/CardPage.h"
#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "common/ui/Skin.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "devices/NetListModel.h"
#include "devices/SkinRows.h"
#include "devices/ui/ConfigPage.h"
#include "devices/ui/NetPage.h"
#include "link/Message.h"
#include "link/PullFixture.h"
#include "support/ProgramRun.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::MainWindow;
using station::ui::Page;

namespace {

// One device, before the window is assembled.
struct StationData {
    // Builds a fresh station database in the temporary directory and registers one device at
    // address 1 without an IP address, so the configuration list starts with exactly one row.
    StationData() {
        database = test::OpenFreshStation(dir.databasePath());
        database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
            {QStringLiteral("A00000000001"), QStringLiteral("一号门"), 1});
    }

    test::TempDataDir dir;
    test::ScriptedPrompter prompter;
    std::unique_ptr<db::Database> database;
};

// StationData is listed before AssembledWindow on purpose: bases are built in that order, so dir,
// database and prompter already exist when AssembledWindow's constructor takes references to them.
struct Station : StationData, test::AssembledWindow {
    explicit Station(bool serverMode) : AssembledWindow(dir, *database, prompter, serverMode) {}
    // Finds the server-mode menu action by its object name; the tests read its checked state and
    // trigger it to toggle the listener.
    QAction* serverModeItem() const {
        return window->findChild<QAction*>(QStringLiteral("muServerMode"));
    }
};

// Sends one line to the station and reads its answer while the window's thread keeps working.
std::optional<link::Message> Exchange(quint16 port, const QString& json, bool answered = true) {
    // A blocking socket on the test thread; giving up after 3 s of no connection yields nullopt,
    // which the callers assert on.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) {
        return std::nullopt;
    }
    // Each message goes out as one GBK-encoded line ended by a newline, and the answer is read
    // back the same way with readLine.
    socket.write(link::Message::ParseText(json)->toGbk() + '\n');
    QElapsedTimer timer;
    timer.start();
    // Polls with qWait instead of blocking, so the station's servers on this thread can take the
    // line and answer; an exchange that expects no answer waits only 500 ms.
    while (!socket.canReadLine() && timer.elapsed() < (answered ? 5000 : 500)) {
        QTest::qWait(20);
    }
    // No full line in time gives nullopt, which the tests for unanswered commands expect.
    if (!socket.canReadLine()) {
        return std::nullopt;
    }
    // The trailing newline is trimmed before parsing.
    return link::Message::Parse(socket.readLine().trimmed());
}

}  // namespace

class StationAssemblyTest : public QObject {
    Q_OBJECT

private slots:
    // qobject_cast gives null for a page of the wrong type, so each check proves the concrete page
    // class at that slot.
    void pagesAndStepsAreInPlace() {
        Station station(false);
        QVERIFY(qobject_cast<devices::ui::ConfigPage*>(station.window->page(Page::Config)));
        QVERIFY(qobject_cast<cards::ui::CardPage*>(station.window->page(Page::CardInfo)));
        QVERIFY(qobject_cast<devices::ui::NetPage*>(station.window->page(Page::Net)));
        // The step names are compared in full, so a renamed, added or reordered show or close step
        // fails here.
        QCOMPARE(station.window->showSequence().names(),
                 QStringList({"server mode", "network list"}));
        QCOMPARE(station.window->closeSequence().names(),
                 QStringList({"network entries", "servers", "discovery", "card import"}));
        // The configuration list is filled at set-up, the network list at the first show.
        auto* net = static_cast<devices::ui::NetPage*>(station.window->page(Page::Net));
        // Before the first show the network model holds one row; the show sequence's network list
        // step raises it to 2, and index 1 is the device from StationData.
        QCOMPARE(net->model()->rowCount(), 1);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        QCOMPARE(net->model()->rowCount(), 2);
        // Built with server mode off, so the menu item starts unchecked.
        QVERIFY(!station.serverModeItem()->isChecked());
    }

    void serverModeFollowsTheSettingAndTheMenu() {
        // Server mode on in the settings, so the show sequence's server-mode step opens the
        // listener and checks the item.
        Station station(true);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        QVERIFY(station.serverModeItem()->isChecked());
        QCOMPARE(station.status.text(), QStringLiteral("服务已开启！"));
        // A Login from the registered machine is answered with Result OK.
        const auto login =
            Exchange(station.port, QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Login\"}"));
        QVERIFY(login);
        QCOMPARE(login->text(QStringLiteral("Result")), QStringLiteral("OK"));

        // Triggering the checkable action flips the setting, closes the listener and changes the
        // status text, so the connect below fails within 1 s.
        station.serverModeItem()->trigger();  // off
        QVERIFY(!station.settings.serverMode());
        QCOMPARE(station.status.text(), QStringLiteral("服务已关闭！"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, station.port);
        QVERIFY(!socket.waitForConnected(1000));
        // Triggering again reopens it; only the setting and the status line are checked here.
        station.serverModeItem()->trigger();  // on again
        QVERIFY(station.settings.serverMode());
        QCOMPARE(station.status.text(), QStringLiteral("服务已开启！"));
    }

    void recordNoticeReachesTheWindow() {
        Station station(true);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        // A STORE from the registered terminal is answered with integer Result 1.
        const auto answer = Exchange(
            station.port, QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                         "\"machine\":\"A00000000001\",\"CardID\":\"0001\","
                                         "\"PlateNo\":\"京A1\",\"IoDate\":\"2024-01-31 08:00:00\","
                                         "\"IoState\":\"第1次刷卡\"}"));
        QVERIFY(answer);
        QCOMPARE(answer->integer(QStringLiteral("Result")), 1);
        // QTRY because the status line, the marker and the balloon may be updated after the answer
        // has already been read.
        QTRY_VERIFY(station.status.text().startsWith(
            QStringLiteral("存储记录成功: 京A1 2024-01-31 08:00:00 第1次刷卡(")));
        // The new-record button's logo sub-item becomes visible as a marker.
        QLabel* marker =
            ui::FindSubItem(station.window->newRecordButton(), QStringLiteral("item.logo"));
        QVERIFY(marker && !marker->isHidden());
        QTRY_VERIFY(station.window->findChild<QLabel*>(QStringLiteral("balloon")));
        // The terminal shows as online in the network list.
        auto* net = static_cast<devices::ui::NetPage*>(station.window->page(Page::Net));
        // Row 1 is the registered device; its version sub-item switches to the online text once it
        // has talked to the station.
        QTRY_COMPARE(net->model()
                         ->data(net->model()->index(1), devices::SubItemsRole)
                         .toMap()
                         .value(QStringLiteral("item.ver"))
                         .toString(),
                     QStringLiteral("联机"));
    }

    void reportedCardJoinsTheCardPage() {
        Station station(true);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        // NewCard gets no reply, so Exchange with answered false waits 500 ms and returns nullopt.
        QVERIFY(!Exchange(station.port,
                          QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"NewCard\","
                                         "\"CardID\":\"C0FFEE01\",\"PlateNo\":\"\"}"),
                          false));
        QTRY_COMPARE(station.database
                         ->scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"),
                                  {QStringLiteral("C0FFEE01")})
                         .toString(),
                     QStringLiteral("C0FFEE01"));  // an empty plate takes the card number
        auto* balloon = station.window->findChild<QLabel*>(QStringLiteral("balloon"));
        QVERIFY(balloon && balloon->text().contains(QStringLiteral("有新卡片，点击授权。")));
    }

    // "读取记录" on the network page pulls from the terminal at the ports and with the account of
    // the settings into the window's database and photo store; an unknown terminal is offered
    // for registration on the configuration page.
    void recordPullButtonIsWired() {
        // A fake terminal serving one record whose photo it also holds, so both the record and the
        // file transfer are pulled.
        test::PullTerminal terminal;
        terminal.addPhoto(QStringLiteral("/mnt/mmc/DCIM/20240131/a.jpg"));
        terminal.start(
            QJsonArray{test::PullRecord(QStringLiteral("C0000001"), QStringLiteral("京A1"),
                                        QStringLiteral("2024-01-31 08:00:00"), QStringLiteral("K1"),
                                        QStringLiteral("/mnt/mmc/DCIM/20240131/a.jpg"))});
        // A second registered device with address 2 and a local IP address; it becomes network row
        // 2.
        Station station(true);
        station.database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr, IPAddr) VALUES (?, ?, ?, ?)"),
            {test::kPullMachine, QStringLiteral("二号门"), 2, QStringLiteral("127.0.0.1")});
        // The pull reaches the fake through the command and file ports taken from these settings.
        station.settings.setValue(QStringLiteral("Terminal/CommandPort"), terminal.commandPort());
        station.settings.setValue(QStringLiteral("Terminal/FtpPort"), terminal.ftpPort());
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        station.window->ShowPage(Page::Net);
        auto* net = static_cast<devices::ui::NetPage*>(station.window->page(Page::Net));
        auto* button = net->findChild<QPushButton*>(QStringLiteral("btCapture"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("读取记录"));

        // Row 2 is the device just registered.
        net->list()->setCurrentIndex(net->model()->index(2));
        // Queued answers are used in order: Yes to the direct-or-background question, then OK to
        // the count box.
        station.prompter.answer(mb::kIdYes);
        station.prompter.answer(mb::kIdOk);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(station.prompter.texts().last(), QStringLiteral("共读取 1 条数据!"));
        QCOMPARE(station.database->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(),
                 1);
        // The photo lands under PIC, then the machine, then the day directory, and carries the
        // stamp IsStamped checks for.
        QVERIFY(test::IsStamped(station.dir.filePath(QStringLiteral("PIC/") + test::kPullMachine +
                                                     QStringLiteral("/20240131/a.jpg"))));
        QTRY_VERIFY(station.status.text().startsWith(QStringLiteral("存储记录成功: 京A1")));

        // A registered terminal without an address.
        station.prompter.clear();
        // One OK for the single box expected.
        station.prompter.answer(mb::kIdOk);
        // Row 1 has no IP address, so the pull stops at the not-connected box and nothing else is
        // asked.
        net->list()->setCurrentIndex(net->model()->index(1));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("设备未连接!")});

        // A terminal heard from but not registered: Yes opens the adding of it.
        const auto login =
            Exchange(station.port, QStringLiteral("{\"Src\":\"B00000000002\",\"CMD\":\"Login\"}"));
        // An unregistered machine is answered NOTFOUND yet still joins the network list, bringing
        // the count to 4 with the newcomer at row 3.
        QVERIFY(login);
        QCOMPARE(login->text(QStringLiteral("Result")), QStringLiteral("NOTFOUND"));
        QTRY_COMPARE(net->model()->rowCount(), 4);
        station.prompter.clear();
        // Yes accepts the offer to register it.
        station.prompter.answer(mb::kIdYes);
        net->list()->setCurrentIndex(net->model()->index(3));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(station.prompter.texts(),
                 QStringList{QStringLiteral("此设备未登记需先注册此设备！确认吗?")});
        // The configuration page opens with the machine number filled in and its OK button shown.
        QVERIFY(station.window->isPageShowing(Page::Config));
        auto* config = station.window->page(Page::Config);
        QCOMPARE(config->findChild<QLineEdit*>(QStringLiteral("etMachine"))->text(),
                 QStringLiteral("B00000000002"));
        QVERIFY(config->findChild<QPushButton*>(QStringLiteral("btnOk"))->isVisible());
    }

    // A reported card leaves a prepared statement on the window's connection; the password
    // change through the menu must still leave a sound file under the new password.
    void passwordChangeAfterReportedCard() {
        Station station(true);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        // This STORE also puts card 0001 into CardInfo, which is why the count below reaches 2
        // after the NewCard.
        const auto stored = Exchange(
            station.port, QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                         "\"machine\":\"A00000000001\",\"CardID\":\"0001\","
                                         "\"PlateNo\":\"京A1\",\"IoDate\":\"2024-01-31 08:00:00\","
                                         "\"IoState\":\"第1次刷卡\"}"));
        QVERIFY(stored);
        QCOMPARE(stored->integer(QStringLiteral("Result")), 1);
        QVERIFY(!Exchange(station.port,
                          QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"NewCard\","
                                         "\"CardID\":\"C0FFEE01\",\"PlateNo\":\"京B2\"}"),
                          false));
        QTRY_COMPARE(
            station.database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 2);

        // The menu item opens the window's own password dialog; the operator types and confirms.
        auto* dialog = station.window->findChild<ui::LoginDialog*>(QStringLiteral("TfmLogin"));
        QVERIFY(dialog);
        // The timer is queued before the trigger so it fires inside the dialog's own modal loop,
        // fills in the password and accepts; otherwise trigger would block waiting for an
        // operator.
        QTimer::singleShot(0, dialog, [dialog] {
            dialog->passwordEdit()->setText(QStringLiteral("新密码"));
            dialog->accept();
        });
        station.window->findChild<QAction*>(QStringLiteral("muSetPassword"))->trigger();
        // No prompter box may appear during the change; on failure the message lists the texts of
        // any boxes that did appear.
        QVERIFY2(station.prompter.asked().isEmpty(),
                 qPrintable(station.prompter.texts().join(QLatin1Char('|'))));
        QCOMPARE(station.login.password, QStringLiteral("新密码"));

        // The station goes on: the servers are back and store the next record.
        QCOMPARE(station.status.text(), QStringLiteral("服务已开启！"));
        const auto next = Exchange(
            station.port, QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                         "\"machine\":\"A00000000001\",\"CardID\":\"C0FFEE01\","
                                         "\"PlateNo\":\"京B2\",\"IoDate\":\"2024-01-31 09:00:00\","
                                         "\"IoState\":\"第1次刷卡\"}"));
        // The servers survive the change, and the store adds a second IoData row.
        QVERIFY(next);
        QCOMPARE(next->integer(QStringLiteral("Result")), 1);
        QCOMPARE(station.database->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(),
                 2);

        // Everything that uses the database connection is torn down, the connection last, so the
        // file is released before it is reopened.
        station.window->close();
        station.assembly.reset();
        station.window.reset();
        station.database.reset();
        // Reopening under the new password must pass the integrity check and keep every card and
        // record in ID order.
        auto reopened = db::Database::Open(station.dir.databasePath(), QStringLiteral("新密码"),
                                           db::OpenMode::Shared);
        QCOMPARE(reopened->scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        QCOMPARE(reopened
                     ->scalar(QStringLiteral("SELECT group_concat(CardID || '=' || PlateNo, ',') "
                                             "FROM (SELECT * FROM CardInfo ORDER BY ID)"))
                     .toString(),
                 QStringLiteral("0001=京A1,C0FFEE01=京B2"));
        QCOMPARE(reopened
                     ->scalar(QStringLiteral("SELECT group_concat(CardID || ' ' || IoDate, ',') "
                                             "FROM (SELECT * FROM IoData ORDER BY ID)"))
                     .toString(),
                 QStringLiteral("0001 2024-01-31 08:00:00,C0FFEE01 2024-01-31 09:00:00"));
        // Opening without a password throws DbError, which shows the file is now keyed with the
        // new password.
        QVERIFY_THROWS_EXCEPTION(db::DbError, db::Database::Open(station.dir.databasePath(),
                                                                 QString(), db::OpenMode::Shared));
    }
};

// QTEST_MAIN rather than the GUI-less form, because the window and its widgets need a
// QApplication.
QTEST_MAIN(StationAssemblyTest)
#include "StationAssemblyTest.moc"
