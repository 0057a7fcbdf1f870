// The operator commands to the selected terminal, against the terminal simulator (or a
// scripted peer where the simulator cannot play the case) over a fresh station database.
#include <QElapsedTimer>

#include "OpsFixture.h"
#include "common/TextHelpers.h"
#include "devices/SkinRows.h"
#include "ops/AddressChangeSender.h"

using namespace station;
using namespace station::test;
using ops::Notice;

namespace {

const QString kTitle = QStringLiteral("运输车记数系统");

// Wraps text in a Notice of the Auto box, the box most expected outcomes below use, so a
// comparison fails when a command picks another box even with the same text.
Notice Auto(const QString& text) {
    return {Notice::Box::Auto, text};
}

// Takes the place of the address-change sender handed to makeCommands: it sends nothing and only
// records each call, so the changeAddress tests can check whether the terminal was told and with
// which adapter, address and machine.
class RecordingSender final : public ops::AddressChangeSender {
public:
    struct Call {
        QString adapter, ip, machine;
    };
    // Calls are appended in the order they come; the list stays empty when TerminalCommands never
    // reaches the sender.
    void send(const QString& adapterName, const QString& newIp, const QString& machine) override {
        calls.append({adapterName, newIp, machine});
    }
    QList<Call> calls;
};

// Turns JSON text into the GBK bytes a scripted peer answers with. The text must parse, because
// the result of ParseText is dereferenced directly.
QByteArray Json(const QString& text) {
    return link::Message::ParseText(text)->toGbk();
}

}  // namespace

// Each slot builds its own OpsStation and its own terminal, simulator or scripted peer, so no
// station state carries from one test to the next; only m_files lives as long as the object.
class TerminalCommandsTest : public QObject {
    Q_OBJECT

private:
    // Holds the records file from writeRecords for as long as the test object lives, so the
    // simulator can still read it after writeRecords returns.
    QTemporaryDir m_files;

private slots:
    // Without the night shift the evening time 18:00 goes out as Class3 and the report has no
    // night line; with it, nightStart 02:00 is sent and reported.
    void sendConfig_data() {
        QTest::addColumn<bool>("showC3");
        QTest::addColumn<QString>("class3Sent");
        QTest::addColumn<QString>("nightLine");
        QTest::newRow("no night shift") << false << "18:00" << QString();
        QTest::newRow("night shift") << true << "02:00" << QStringLiteral("夜班：　　02:00\r\n");
    }
    // The Config row goes out as SetMem (DisAddCard always 0) and the terminal's OK gives the
    // report; reading the settings back shows the night shift only where one was sent.
    void sendConfig() {
        // The registered record gives the expected report: Addr 3, morning 06:30, evening 18:00
        // and brush interval 45.
        QFETCH(bool, showC3);
        QFETCH(QString, class3Sent);
        QFETCH(QString, nightLine);
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        devices::DeviceRecord& device = station.registerTerminal(sim.port);
        // The copy is the old record that update takes beside the changed one.
        const devices::DeviceRecord before = device;
        device.showC3 = showC3;
        // Set to true so that the expected DisAddCard 0 below shows the flag is not taken from the
        // record.
        device.disAddCard = true;
        QVERIFY(station.configs->update(before, device));

        const std::optional<Notice> notice = station.commands->sendConfig();
        QVERIFY(station.prompter.asked().isEmpty());
        QCOMPARE(notice,
                 Auto(QStringLiteral("地址：　　3\r\n早班：　　06:30\r\n晚班：　　18:00\r\n") +
                      nightLine + QStringLiteral("刷卡间隔：45\r\n传送参数成功！")));
        // Reads the simulator's log back: each message it received whose CMD is SetMem, so exactly
        // one send is required.
        const QList<QJsonObject> sent = sim.received(QStringLiteral("SetMem"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(
            sent.first(),
            QJsonDocument::fromJson(
                QStringLiteral(
                    R"({"Src":"MLX","Dst":"SIMTERM00001","CMD":"SetMem","Addr":3,"BrushBetween":45,"Class1":"06:30","Class2":"18:00","Class3":"%1","DisAddCard":0})")
                    .arg(class3Sent)
                    .toUtf8())
                .object());

        // Read back from the terminal.
        const std::optional<Notice> read = station.commands->readSettings();
        // The version SIM-1.0.0 and card count 0 come from the simulator's answer, with no cards
        // sent; the GetInfo check below shows the request carries no Dst.
        QCOMPARE(read,
                 Auto(QStringLiteral("地址：　　3\r\n早班：　　06:30\r\n晚班：　　18:00\r\n") +
                      nightLine +
                      QStringLiteral("刷卡间隔：45\r\n版本：　　SIM-1.0.0\r\n卡片数：　0\r\n")));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).first(),
                 QJsonDocument::fromJson(R"({"Src":"MLX","CMD":"GetInfo"})").object());
    }

    // Refusals and failures: each told once, nothing more shown.
    void sendConfigFailures() {
        {  // No Config row for the selected terminal.
            TerminalSim sim;
            QVERIFY(sim.start());
            OpsStation station;
            station.registerTerminal(sim.port);
            // Adds a list entry for a machine that has no Config row; it lands at row 2 after the
            // registered terminal. Its port is pointed at the simulator, so only the missing row
            // can stop the command.
            station.net->MarkDeviceSeen(QStringLiteral("ZZ0000000001"), QStringLiteral("127.0.0.1"),
                                        QString());
            station.net->entryAtRow(2)->port = sim.port;
            station.selectedRow = 2;
            QCOMPARE(station.commands->sendConfig(),
                     (Notice{Notice::Box::Plain, QStringLiteral("参数资料未找到！")}));
            QVERIFY(sim.received(QStringLiteral("SetMem")).isEmpty());
        }
        {  // A FAIL answer: nothing is shown.
            TerminalSim sim;
            // The simulator answers SetMem with FAIL; sendConfig returns no notice and shows no
            // box, yet the message did reach the terminal once.
            QVERIFY(sim.start({QStringLiteral("--fail"), QStringLiteral("SetMem")}));
            OpsStation station;
            station.registerTerminal(sim.port);
            QCOMPARE(station.commands->sendConfig(), std::nullopt);
            QVERIFY(station.prompter.asked().isEmpty());
            QCOMPARE(sim.received(QStringLiteral("SetMem")).size(), 1);
        }
        {  // No answer: the exchange tells it, the command adds nothing.
            TerminalSim sim;
            // The simulator stays silent to SetMem, so the communication-failure box comes from
            // the exchange through the prompter, whose answer is queued before the call.
            QVERIFY(sim.start({QStringLiteral("--no-answer-to"), QStringLiteral("SetMem")}));
            OpsStation station;
            station.registerTerminal(sim.port);
            station.prompter.answer(mb::kIdOk);
            QCOMPARE(station.commands->sendConfig(), std::nullopt);
            QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("与设备通讯失败！")});
        }
        {  // Nothing selected.
            OpsStation station;
            // Port 9 is never reached: selectedRow 0 is the title row, and the refusal comes
            // before anything is sent.
            station.registerTerminal(9);
            station.selectedRow = 0;
            station.prompter.answer(mb::kIdOk);
            QCOMPARE(station.commands->sendConfig(), std::nullopt);
            QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("请先选择设备!")});
        }
    }

    // A card answered after its wait: the late "OK" is not the answer of the next command, even
    // less of one to another, silent terminal.
    void lateAnswerDoesNotAnswerTheNextTerminal() {
        // The peer waits 3300 ms before answering, longer than a card's wait (timed at no less
        // than 2900 ms in sendCardsWithOneUnanswered). Its answer is shaped like a settings
        // answer, so it would pass as sendConfig's answer if it were taken as one.
        ScriptedPeer late([](int, const QByteArray&) -> std::optional<QByteArray> {
            std::this_thread::sleep_for(std::chrono::milliseconds(3300));
            return Json(QStringLiteral(
                R"({"Result":"OK","Addr":77,"Class1":"07:00","Class2":"19:00","Class3":"19:00","BrushBetween":9})"));
        });
        OpsStation station;
        station.registerTerminal(late.port);
        station.addCard(QStringLiteral("00000001"), QString(), true, QString());
        devices::DeviceRecord silent = station.device;
        silent.machine = QStringLiteral("SIMTERM00002");
        silent.ipAddr = QStringLiteral("127.0.0.2");
        silent.port = 9;
        station.configs->insert(silent);
        station.net->refresh(*station.configs);

        // This first OK answers the failure box that the card transfer shows when its wait runs
        // out.
        station.prompter.answer(mb::kIdOk);
        QVERIFY(station.transfer->start());
        station.transfer->sendNext();
        QCOMPARE(station.transfer->accepted(), 0);
        // The peer answers 3300 ms after it got the card, so after a wait of about 3 s this pause
        // lets the late OK arrive before sendConfig starts.
        QTest::qWait(600);  // the card's answer comes in now, after its wait
        // Starting from -1 makes the check below fail when the silent terminal has no row; the row
        // is looked up by machine because the test does not fix the list order.
        station.selectedRow = -1;
        for (int row = 1; station.net->entryAtRow(row); ++row) {
            if (station.net->entryAtRow(row)->machine == silent.machine) {
                station.selectedRow = row;
            }
        }
        QVERIFY(station.selectedRow >= 1);
        station.prompter.answer(mb::kIdOk);
        QCOMPARE(station.commands->sendConfig(), std::nullopt);
        // Two boxes with the same text: one for the card and one for sendConfig, which did not
        // take the late OK as its answer.
        QCOMPARE(station.prompter.texts(), QStringList(2, QStringLiteral("与设备通讯失败！")));
    }

    // Every card goes out once, in table order, disabled ones with Used 0; the count is of the
    // cards the terminal accepted.
    void sendCards() {
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        station.registerTerminal(sim.port);
        // The cards are inserted out of id order to show that the transfer follows table order;
        // the second card is disabled and has no group, so it goes out with Used 0 and an empty
        // grpName.
        station.addCard(QStringLiteral("00000003"), QStringLiteral("京A00003"), true,
                        QStringLiteral("一队"));
        station.addCard(QStringLiteral("00000001"), QStringLiteral("京A00001"), false, QString());
        station.addCard(QStringLiteral("00000002"), QStringLiteral("京A00002"), true,
                        QStringLiteral("二队"));
        QVERIFY(station.transfer->start());
        // The total counts every card, the disabled one included.
        QCOMPARE(station.transfer->total(), 3);
        // Each sendNext sends one card and waits for its answer; atEnd holds once the last card
        // has gone.
        while (!station.transfer->atEnd()) {
            station.transfer->sendNext();
        }
        QCOMPARE(station.transfer->finish(),
                 (Notice{Notice::Box::Plain, QStringLiteral("传送卡片资料3张！")}));
        QVERIFY(station.prompter.asked().isEmpty());
        const QList<QJsonObject> sent = sim.received(QStringLiteral("AddCard"));
        QCOMPARE(sent.size(), 3);
        // Builds an expected AddCard message: the two-argument arg fills %1 and %2, and the next
        // calls fill %3 and %4.
        const auto card = [](const char* id, const char* plate, int used, const char* group) {
            return QJsonDocument::fromJson(
                       QStringLiteral(
                           R"({"Src":"MLX","Dst":"SIMTERM00001","CMD":"AddCard","CardID":"%1","PlateNo":"%2","Used":%3,"grpName":"%4"})")
                           .arg(QString::fromUtf8(id), QString::fromUtf8(plate))
                           .arg(used)
                           .arg(QString::fromUtf8(group))
                           .toUtf8())
                .object();
        };
        QCOMPARE(sent.at(0), card("00000003", "京A00003", 1, "一队"));
        QCOMPARE(sent.at(1), card("00000001", "京A00001", 0, ""));
        QCOMPARE(sent.at(2), card("00000002", "京A00002", 1, "二队"));
    }

    // The second card is never answered: one failure box after its wait, then the others.
    void sendCardsWithOneUnanswered() {
        // The index is the order in which the peer received the datagrams, so index 1, the second
        // card, gets no answer.
        ScriptedPeer peer([](int index, const QByteArray&) -> std::optional<QByteArray> {
            if (index == 1) {
                return std::nullopt;
            }
            return Json(QStringLiteral(R"({"Result":"OK"})"));
        });
        OpsStation station;
        station.registerTerminal(peer.port);
        for (int n = 1; n <= 3; ++n) {
            station.addCard(QStringLiteral("0000000%1").arg(n), QString(), true, QString());
        }
        // One OK is queued for the single failure box the unanswered card shows.
        station.prompter.answer(mb::kIdOk);
        QVERIFY(station.transfer->start());
        QElapsedTimer elapsed;
        elapsed.start();
        while (!station.transfer->atEnd()) {
            station.transfer->sendNext();
        }
        // Only the unanswered card can account for this time, as the others are answered at once.
        QVERIFY(elapsed.elapsed() >= 2900);  // the second card waited its full time
        QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("与设备通讯失败！")});
        // Only the two cards answered OK count as accepted.
        QCOMPARE(station.transfer->accepted(), 2);
        QCOMPARE(station.transfer->finish().text, QStringLiteral("传送卡片资料2张！"));
        // The failure does not end the transfer: the third card is still sent, and its CardID
        // shows the order was kept.
        QCOMPARE(peer.received().size(), 3);
        QCOMPARE(link::Message::Parse(peer.received().at(2))->text(QStringLiteral("CardID")),
                 QStringLiteral("00000003"));
    }

    // The first card is answered with a lowercase ok and the second with OK; only the second is
    // counted, so the report says 1.
    void sendCardsAnsweredOtherThanOk() {
        ScriptedPeer peer([](int index, const QByteArray&) -> std::optional<QByteArray> {
            return Json(index == 0 ? QStringLiteral(R"({"Result":"ok"})")
                                   : QStringLiteral(R"({"Result":"OK"})"));
        });
        OpsStation station;
        station.registerTerminal(peer.port);
        station.addCard(QStringLiteral("00000001"), QString(), true, QString());
        station.addCard(QStringLiteral("00000002"), QString(), true, QString());
        QVERIFY(station.transfer->start());
        while (!station.transfer->atEnd()) {
            station.transfer->sendNext();
        }
        QCOMPARE(station.transfer->finish().text, QStringLiteral("传送卡片资料1张！"));
    }

    // With no cards, start still succeeds and is at its end at once; a sendNext there sends no
    // AddCard, and the report says 0.
    void sendCardsFromAnEmptyTable() {
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        station.registerTerminal(sim.port);
        QVERIFY(station.transfer->start());
        QVERIFY(station.transfer->atEnd());
        station.transfer->sendNext();
        QCOMPARE(station.transfer->finish().text, QStringLiteral("传送卡片资料0张！"));
        QVERIFY(sim.received(QStringLiteral("AddCard")).isEmpty());
    }

    // The state report from the simulator, and from a terminal that leaves keys out.
    void readState() {
        // The expected report is rebuilt from the simulator's own GetInfo answer, so the test
        // checks key order and labels rather than fixed values.
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        station.registerTerminal(sim.port);
        const std::optional<Notice> notice = station.commands->readState();
        QVERIFY(notice);
        const QJsonObject answer = sim.answered(QStringLiteral("GetInfo")).first();
        // toVariant().toString() gives numbers as text, as the report shows them.
        const auto value = [&answer](const char* key) {
            return answer.value(QString::fromLatin1(key)).toVariant().toString();
        };
        QCOMPARE(notice->text,
                 QStringLiteral("软件版本：%1\r\n设备时间：%2\r\n卡片数量：%3\r\n上传排队：%4\r\n"
                                "TF卡信息：%5\r\n U盘信息：%6\r\n４Ｇ通讯：%7\r\n右侧网口：%8\r\n"
                                "左侧网口：%9\r\n")
                         .arg(value("AppVer"), value("datetime"), value("CardCount"),
                              value("RecLeft"), value("TFCard"), value("UDisk"), value("eth2"),
                              value("eth0"), value("eth1")) +
                     QStringLiteral("抓拍相机：%1\r\n附加相机：%2\r\n　显示屏：%3\r\n　读卡器：%4")
                         .arg(value("cam1"), value("cam2"), value("LED"), value("Reader")));
        // A non-empty TFCard keeps the comparison from passing only because both sides are empty.
        QVERIFY(!value("TFCard").isEmpty());
        QCOMPARE(notice->box, Notice::Box::Auto);

        // This terminal answers only AppVer and Result: the missing RecLeft is reported as 0 and
        // the missing TFCard as empty.
        ScriptedPeer sparse([](int, const QByteArray&) -> std::optional<QByteArray> {
            return Json(QStringLiteral(R"({"AppVer":"V1","Result":"OK"})"));
        });
        OpsStation other;
        other.registerTerminal(sparse.port);
        const std::optional<Notice> lean = other.commands->readState();
        QVERIFY(lean);
        const QStringList lines = lean->text.split(QStringLiteral("\r\n"));
        // Thirteen lines, because the last line, Reader, has no trailing line break.
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.at(0), QStringLiteral("软件版本：V1"));
        QCOMPARE(lines.at(3), QStringLiteral("上传排队：0"));
        QCOMPARE(lines.at(4), QStringLiteral("TF卡信息："));
        // The request named every key of the report.
        const std::optional<link::Message> request =
            link::Message::Parse(sparse.received().first());
        // The request names the report's keys in this fixed order after Src and CMD; unlike the
        // commands to a listed device, it has no Dst.
        QCOMPARE(request->keys(),
                 (QStringList{"Src", "CMD", "RecLeft", "TFCard", "UDisk", "eth0", "eth1", "eth2",
                              "cam1", "cam2", "LED", "Reader", "datetime"}));
    }

    // The clock goes straight to the command port (not the entry's port) with the station's
    // time; the answer's datetime is shown, silence is a failure.
    void syncTime() {
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        // Only the command port from makeCommands matters; the entry's port 9 is never used.
        station.registerTerminal(9);  // the entry's port: not used
        station.makeCommands(sim.port);
        // The station clock gives the sent datetime to the second: 2024-03-31 08:15:40.
        station.clock.set(QDateTime(QDate(2024, 3, 31), QTime(8, 15, 40)));
        const std::optional<Notice> notice = station.commands->syncTime();
        const QList<QJsonObject> sent = sim.received(QStringLiteral("SetDateTime"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first(),
                 QJsonDocument::fromJson(
                     R"({"Src":"MLX","CMD":"SetDateTime","datetime":"2024-03-31 08:15:40"})")
                     .object());
        const QString replied =
            sim.answered(QStringLiteral("SetDateTime")).first().value("datetime").toString();
        // The simulator answers with its own time after taking the new one, so only the prefix to
        // the ten minutes is checked, leaving room for the seconds that pass.
        QVERIFY(replied.startsWith(QStringLiteral("2024-03-31 08:1")));
        QCOMPARE(notice, Auto(QStringLiteral("设置设备时间成功：") + replied));

        // Any datetime text in the answer is shown as it is, without checking its form.
        ScriptedPeer arbitrary([](int, const QByteArray&) -> std::optional<QByteArray> {
            return Json(QStringLiteral(R"({"datetime":"whenever"})"));
        });
        station.makeCommands(arbitrary.port);
        QCOMPARE(station.commands->syncTime(), Auto(QStringLiteral("设置设备时间成功：whenever")));

        // Silence gives a failure notice after a wait of at least 1900 ms, with a single datagram
        // sent and no prompter box, unlike sendConfig's silence.
        ScriptedPeer silent([](int, const QByteArray&) { return std::optional<QByteArray>(); });
        station.makeCommands(silent.port);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(station.commands->syncTime(), Auto(QStringLiteral("设置设备时间失败！")));
        QVERIFY(elapsed.elapsed() >= 1900);
        QCOMPARE(silent.received().size(), 1);
        QVERIFY(station.prompter.asked().isEmpty());
    }

    // Row 0, the title row, and -1, no selection, are both refused as unselected; row 1 with an
    // empty address is refused as not connected.
    void directCommandRefusals_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("text");
        QTest::newRow("title row") << 0 << "127.0.0.1"
                                   << "请先选择设备!";
        QTest::newRow("nothing") << -1 << "127.0.0.1"
                                 << "请先选择设备!";
        QTest::newRow("no address") << 1 << ""
                                    << "设备未连接!";
    }
    void directCommandRefusals() {
        QFETCH(int, row);
        QFETCH(QString, ip);
        QFETCH(QString, text);
        // The peer answers anything with {}, so a command that got past its checks would show up
        // in received().
        ScriptedPeer peer([](int, const QByteArray&) { return std::optional<QByteArray>("{}"); });
        OpsStation station;
        station.registerTerminal(peer.port);
        // Only the list entry's address is emptied; the Config row keeps 127.0.0.1.
        station.net->entryAtRow(1)->ipAddr = ip;
        station.selectedRow = row;
        const QDateTime now = station.clock.now();
        // syncTime, reread and checkDirectTarget share the same checks and refusal text.
        QCOMPARE(station.commands->syncTime(), Auto(text));
        QCOMPARE(station.commands->reread(now, now), Auto(text));
        QCOMPARE(station.commands->checkDirectTarget(), Auto(text));
        QVERIFY(peer.received().isEmpty());
    }

    // The re-read goes out as its written form with the times to the minute; the terminal's
    // count is shown, a refusal and silence each have their text.
    void reread() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--records"), writeRecords()}));
        OpsStation station;
        station.registerTerminal(9);
        station.makeCommands(sim.port);
        // The times go out to the minute: 08:15:40 becomes 202403310815 and 23:59:59 becomes
        // 202404012359.
        const std::optional<Notice> notice =
            station.commands->reread(QDateTime(QDate(2024, 3, 31), QTime(8, 15, 40)),
                                     QDateTime(QDate(2024, 4, 1), QTime(23, 59, 59)));
        const QList<QJsonObject> sent = sim.received(QStringLiteral("ReRead"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(
            sent.first(),
            QJsonDocument::fromJson(
                R"({"Src":"MLX","Dst":"SIMTERM00001","CMD":"ReRead","StartTime":"202403310815","EndTime":"202404012359","sign":0})")
                .object());
        // Records at 08:15:00 and 2024-04-01 23:59:30 are inside, 08:14:59 is not.
        QCOMPARE(notice, Auto(QStringLiteral("设置读取时间成功！更新了2条。")));
    }

    // OK shows the Effected count; FAIL or a missing Result gives the same Auto failure; only
    // silence gives an Error box, with its own text.
    void rereadAnswers_data() {
        QTest::addColumn<QByteArray>("answer");  // empty: silence
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << QByteArray(R"({"Result":"OK","Effected":7})")
                            << int(Notice::Box::Auto) << "设置读取时间成功！更新了7条。";
        QTest::newRow("FAIL") << QByteArray(R"({"Result":"FAIL","Effected":7})")
                              << int(Notice::Box::Auto) << "设置失败！";
        QTest::newRow("no Result")
            << QByteArray(R"({"Effected":7})") << int(Notice::Box::Auto) << "设置失败！";
        QTest::newRow("silence") << QByteArray() << int(Notice::Box::Error)
                                 << "设置读取记录时间范围失败！";
    }
    void rereadAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(int, box);
        QFETCH(QString, text);
        // The answer is captured by value because the script runs on the peer's thread; an empty
        // answer means no reply.
        ScriptedPeer peer([answer](int, const QByteArray&) -> std::optional<QByteArray> {
            return answer.isEmpty() ? std::nullopt : std::optional<QByteArray>(answer);
        });
        OpsStation station;
        station.registerTerminal(9);
        station.makeCommands(peer.port);
        const QDateTime now = station.clock.now();
        // The int column is cast back to Notice::Box to build the expected notice.
        QCOMPARE(station.commands->reread(now, now), (Notice{Notice::Box(box), text}));
        QCOMPARE(peer.received().size(), 1);
    }

    // Without a port in the input, the port stays 9092, the port the terminal was registered with.
    void changeAddress_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::newRow("with port") << "192.168.1.20:9100"
                                   << "192.168.1.20" << 9100;
        QTest::newRow("without port") << "192.168.1.20"
                                      << "192.168.1.20" << 9092;
    }
    // A terminal entered by hand (never online, never found): entry, Config row and list row
    // change; no frame is asked for.
    void changeAddress() {
        QFETCH(QString, input);
        QFETCH(QString, ip);
        QFETCH(int, port);
        OpsStation station;
        RecordingSender sender;
        station.registerTerminal(9092);
        // Rebuilds the commands with the recording sender, replacing those that registerTerminal
        // made without one.
        station.makeCommands(9092, &sender);
        int drawnRow = 0;
        // Keeps the row of the last entryChanged signal, to show the list row was redrawn.
        QObject::connect(station.net.get(), &devices::NetDeviceList::entryChanged,
                         [&drawnRow](int row, const QString&) { drawnRow = row; });
        // The entry is neither online nor found, so the address is only rewritten locally and the
        // sender is not called.
        QCOMPARE(station.commands->changeAddress(input), std::nullopt);
        const devices::THDInfo* entry = station.net->entryAtRow(1);
        QCOMPARE(entry->ipAddr, ip);
        QCOMPARE(entry->port, port);
        const devices::DeviceRecord stored = *station.configs->byId(station.device.id);
        QCOMPARE(stored.ipAddr, ip);
        QCOMPARE(stored.port, port);
        // Only the address fields change; the name in the Config row stays as registered.
        QCOMPARE(stored.name, station.device.name);
        QCOMPARE(drawnRow, 1);
        QVERIFY(sender.calls.isEmpty());
        QVERIFY(station.prompter.asked().isEmpty());
    }

    // Online or found: the terminal is told its new address through its adapter.
    void changeAddressTellsAReachedTerminal_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("found");
        QTest::newRow("online") << true << false;
        QTest::newRow("found") << false << true;
    }
    void changeAddressTellsAReachedTerminal() {
        QFETCH(bool, online);
        QFETCH(bool, found);
        OpsStation station;
        RecordingSender sender;
        station.registerTerminal(9092);
        station.makeCommands(9092, &sender);
        // online and found are set on the entry directly; adapterName is what the sender must
        // receive.
        devices::THDInfo* entry = station.net->entryAtRow(1);
        entry->online = online;
        entry->found = found;
        entry->adapterName = QStringLiteral("veth-test");
        QCOMPARE(station.commands->changeAddress(QStringLiteral("10.1.2.3:9200")), std::nullopt);
        QCOMPARE(sender.calls.size(), 1);
        QCOMPARE(sender.calls.first().adapter, QStringLiteral("veth-test"));
        QCOMPARE(sender.calls.first().ip, QStringLiteral("10.1.2.3"));
        QCOMPARE(sender.calls.first().machine, kTerminal);
        // The Config row takes the new address as well as the terminal being told.
        QCOMPARE(station.configs->byId(station.device.id)->ipAddr, QStringLiteral("10.1.2.3"));
    }

    void changeAddressRefusals() {
        OpsStation station;
        RecordingSender sender;
        station.registerTerminal(9092);
        station.makeCommands(9092, &sender);
        station.net->entryAtRow(1)->online = true;
        // 300 is not a valid part of an IPv4 address, so the input is refused with the address in
        // the text; the entry, the Config row and the sender are all left untouched even though
        // the terminal is online.
        QCOMPARE(station.commands->changeAddress(QStringLiteral("192.168.1.300:9100")),
                 Auto(QStringLiteral("输入的IP地址不合法！192.168.1.300")));
        QCOMPARE(station.net->entryAtRow(1)->ipAddr, QStringLiteral("127.0.0.1"));
        QCOMPARE(station.configs->byId(station.device.id)->ipAddr, QStringLiteral("127.0.0.1"));
        QVERIFY(sender.calls.isEmpty());
        // With the title row selected, checkSelection and changeAddress refuse with the same text.
        station.selectedRow = 0;
        QCOMPARE(station.commands->checkSelection(), Auto(QStringLiteral("请先选择设备!")));
        QCOMPARE(station.commands->changeAddress(QStringLiteral("10.0.0.1")),
                 Auto(QStringLiteral("请先选择设备!")));
        station.selectedRow = 1;
        // Row 1 is a real entry, so the check passes and gives no notice.
        QCOMPARE(station.commands->checkSelection(), std::nullopt);
    }

private:
    // Writes four records around the re-read window: one second before its start minute, at its
    // start, inside its end minute and on the next day. Returns an empty path when the file cannot
    // be written.
    QString writeRecords() {
        const QString path = m_files.filePath(QStringLiteral("records.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return QString();
        }
        file.write(R"([{"CardID":"00000001","IoDate":"2024-03-31 08:14:59","sent":true},
                       {"CardID":"00000002","IoDate":"2024-03-31 08:15:00","sent":true},
                       {"CardID":"00000003","IoDate":"2024-04-01 23:59:30","sent":true},
                       {"CardID":"00000004","IoDate":"2024-04-02 00:00:00","sent":true}])");
        return path;
    }
};

// Runs without a GUI; the core event loop still serves qWait, QProcess and the list's signals.
QTEST_GUILESS_MAIN(TerminalCommandsTest)
#include "TerminalCommandsTest.moc"
