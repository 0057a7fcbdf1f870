// The camera check and the telnet console against the terminal simulator, and the telnet
// protocol and console rules on their own.
#include <QSignalSpy>
#include <QTemporaryDir>

#include "OpsFixture.h"
#include "ops/CameraCheck.h"
#include "ops/TelnetConsole.h"
#include "ops/TelnetParser.h"
#include "ops/TerminalCardRepository.h"

using namespace station;
using namespace station::test;
using station::ops::CameraCheck;
using station::ops::CameraSlotInput;
using station::ops::ConsoleBlock;
using station::ops::Notice;
using station::ops::TelnetConsole;
using station::ops::TelnetParser;

Q_DECLARE_METATYPE(station::ops::ConsoleBlock)

namespace {

const QString kSnap64 =
    QStringLiteral("http://admin:qex70964@192.168.1.64/onvif-http/snapshot?Profile_1");
const QString kRtsp64 = QStringLiteral(
    "rtsp://admin:qex70964@192.168.1.64:554/Streaming/Channels/1?transportmode=unicast&profile="
    "Profile_1");

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(char(value));
    }
    return bytes;
}

// The camera check over a station whose selected terminal is the simulator.
struct CameraStation {
    explicit CameraStation(TerminalSim& sim) {
        station.registerTerminal(sim.port);
        check = std::make_unique<CameraCheck>(CameraCheck::Services{
            *station.exchange,
            ConsoleAccess{23, "root", "tormel58", "wyrt860", "admin", "qex70964"},
            [this](const QUrl& url) { opened << url; }});
    }
    QStringList addresses() const {
        QStringList list;
        for (const ops::CameraRow& row : check->cameras()) {
            list << row.address;
        }
        return list;
    }

    OpsStation station;
    std::unique_ptr<CameraCheck> check;
    QList<QUrl> opened;
};

QString Written(QTemporaryDir& dir, const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("camcheck.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
    return path;
}

}  // namespace

class CameraCheckTest : public QObject {
    Q_OBJECT

private slots:
    void telnetParser_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("replies");
        QTest::newRow("plain text")
            << QByteArray("am335x login: ") << QByteArray("am335x login: ") << QByteArray();
        QTest::newRow("doubled IAC is data")
            << Bytes({'a', 255, 255, 'b'}) << Bytes({'a', 255, 'b'}) << QByteArray();
        QTest::newRow("DO ECHO refused")
            << Bytes({255, 253, 1}) << QByteArray() << Bytes({255, 252, 1});
        QTest::newRow("WILL ECHO refused")
            << Bytes({255, 251, 1, 'x'}) << QByteArray("x") << Bytes({255, 254, 1});
        QTest::newRow("WONT and DONT need no answer")
            << Bytes({255, 252, 1, 255, 254, 3}) << QByteArray() << QByteArray();
        QTest::newRow("terminal type offered once")
            << Bytes({255, 253, 24, 255, 253, 24}) << QByteArray() << Bytes({255, 251, 24});
        QTest::newRow("terminal type sent as dumb")
            << Bytes({255, 253, 24, 255, 250, 24, 1, 255, 240}) << QByteArray()
            << Bytes({255, 251, 24, 255, 250, 24, 0, 'd', 'u', 'm', 'b', 255, 240});
        QTest::newRow("terminal type not asked before it was offered")
            << Bytes({255, 250, 24, 1, 255, 240}) << QByteArray() << QByteArray();
        QTest::newRow("CR NUL is CR")
            << Bytes({'a', '\r', 0, 'b', '\r', '\n'}) << QByteArray("a\rb\r\n") << QByteArray();
        QTest::newRow("NOP and GA dropped")
            << Bytes({'a', 255, 241, 255, 249, 'b'}) << QByteArray("ab") << QByteArray();
        QTest::newRow("endless sub-negotiation stays bounded")
            << (Bytes({255, 250, 24}) + QByteArray(10000, 'x')) << QByteArray() << QByteArray();
    }
    // Whole, and byte by byte: a command split across two reads is understood the same.
    void telnetParser() {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, replies);
        TelnetParser whole;
        const TelnetParser::Output out = whole.feed(received);
        QCOMPARE(out.data, data);
        QCOMPARE(out.replies, replies);
        TelnetParser split;
        TelnetParser::Output pieces;
        for (const char byte : received) {
            const TelnetParser::Output one = split.feed(QByteArray(1, byte));
            pieces.data += one.data;
            pieces.replies += one.replies;
        }
        QCOMPARE(pieces.data, data);
        QCOMPARE(pieces.replies, replies);
    }

    void outgoingIacDoubled() {
        QCOMPARE(TelnetParser::EscapeOutgoing(Bytes({'a', 255, 'b'})), Bytes({'a', 255, 255, 'b'}));
    }

    void consoleBlocks_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int remove = int(ConsoleBlock::Kind::DeleteLast);
        const int nothing = int(ConsoleBlock::Kind::Nothing);
        const int append = int(ConsoleBlock::Kind::Append);
        QTest::newRow("one backspace") << QStringLiteral("\b") << remove << QString();
        QTest::newRow("erasing") << QStringLiteral("\b \b") << remove << QString();
        QTest::newRow("bell") << QStringLiteral("\a") << nothing << QString();
        QTest::newRow("text") << QStringLiteral("ls\r\n") << append << QStringLiteral("ls\r\n");
        QTest::newRow("backspace later")
            << QStringLiteral("a\b") << append << QStringLiteral("a\b");
    }
    void consoleBlocks() {
        QFETCH(QString, block);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const ConsoleBlock classified = ops::ClassifyConsoleBlock(block);
        QCOMPARE(int(classified.kind), kind);
        QCOMPARE(classified.text, text);
    }

    void addCamera_data() {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("address");
        QTest::newRow("with port") << kRtsp64 << QStringLiteral("192.168.1.64");
        QTest::newRow("no port") << QStringLiteral("rtsp://a:b@10.0.0.9/x")
                                 << QStringLiteral("10.0.0.9/x");
        QTest::newRow("second @, no port")
            << QStringLiteral("rtsp://a:b@10.0.0.9@z") << QStringLiteral("10.0.0.9");
        QTest::newRow("no account") << QStringLiteral("10.0.0.7") << QStringLiteral("10.0.0.7");
    }
    void addCamera() {
        QFETCH(QString, stream);
        QFETCH(QString, address);
        TerminalSim sim;
        QVERIFY(sim.start());
        CameraStation s(sim);
        QCOMPARE(s.check->AddCamera(QStringLiteral("http://snap"), stream), address);
        QCOMPARE(s.check->AddCamera(QStringLiteral("http://other"), stream), address);
        QCOMPARE(s.addresses(), QStringList{address});
        QCOMPARE(s.check->cameras().front().snapshotUrl, QStringLiteral("http://snap"));
    }

    // Each camera is kept once, even after a second search; a first line with "rtsp:" has no
    // line before it and adds nothing.
    void searchKeepsEachCameraOnce() {
        QTemporaryDir dir;
        const QByteArray output =
            "rtsp://admin:x@192.168.1.99:554/first\n" + kSnap64.toUtf8() + "\n" + kRtsp64.toUtf8() +
            "\nhttp://admin:x@192.168.1.64/again\nrtsp://admin:x@192.168.1.64:554/again\n"
            "http://admin:x@192.168.1.70/s\nrtsp://admin:x@192.168.1.70:554/s\ndone\n";
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--camcheck-output"), Written(dir, output)}));
        CameraStation s(sim);
        const QString shown = s.check->search();
        QCOMPARE(shown,
                 QString::fromUtf8(output).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
        QCOMPARE(s.addresses(), (QStringList{"192.168.1.64", "192.168.1.70"}));
        QCOMPARE(s.check->cameras().front().snapshotUrl, kSnap64);
        QCOMPARE(s.check->cameras().front().streamUrl, kRtsp64);
        s.check->search();
        QCOMPARE(s.addresses(), (QStringList{"192.168.1.64", "192.168.1.70"}));
        const QList<QJsonObject> sent = sim.received(QStringLiteral("EXEC"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first().value(QStringLiteral("Text")).toString(),
                 QStringLiteral("/home/root/camcheck -nodb -nonat -nosend -print -notime "));
        QCOMPARE(sent.first().value(QStringLiteral("Src")).toString(), QStringLiteral("MLX"));
    }

    // The search runs for a while on the terminal: an answer later than an ordinary command's
    // wait still counts.
    void searchWaitsLongerThanACommand() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--answer-delay"),
                           QString::number(ops::CameraCheck::kExchangeWaitMs + 1500)}));
        CameraStation s(sim);
        QVERIFY(s.check->search().contains(QStringLiteral("camcheck: 1 camera(s)")));
        QCOMPARE(s.addresses(), QStringList{QStringLiteral("192.168.1.64")});
    }

    void readCameras() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--camera-setting"), QStringLiteral("rtsp1=") + kRtsp64,
                           QStringLiteral("--camera-setting"), QStringLiteral("Uri1=") + kSnap64,
                           QStringLiteral("--camera-setting"), QStringLiteral("Disp2=1")}));
        CameraStation s(sim);
        const std::optional<ops::CameraReading> reading = s.check->read();
        QVERIFY(reading);
        QCOMPARE(reading->camera1, QStringLiteral("192.168.1.64"));
        QCOMPARE(reading->camera2, QStringLiteral("<未配置>"));
        QVERIFY(!reading->snapshots1Disabled);
        QVERIFY(reading->snapshots2Disabled);
        QCOMPARE(s.addresses(), QStringList{QStringLiteral("192.168.1.64")});
        const QJsonObject sent = sim.received(QStringLiteral("GetInfo")).value(0);
        QCOMPARE(sent.keys(),
                 (QStringList{"CMD", "Disp1", "Disp2", "Src", "Uri2", "rtsp1", "rtsp2"}));
    }

    // "<未配置>" picked for slot 1, an address typed for slot 2; a picked camera gives its own
    // URLs; a text that is no address stops the setting before anything is sent.
    void setCameras() {
        TerminalSim sim;
        QVERIFY(sim.start());
        CameraStation s(sim);
        s.check->AddCamera(kSnap64, kRtsp64);
        bool done = false;
        QCOMPARE(s.check->set({QStringLiteral("<未配置>"), true, -1},
                              {QStringLiteral("192.168.1.65"), false, -1}, &done),
                 std::nullopt);
        QVERIFY(done);
        QCOMPARE(s.check->set({QStringLiteral("192.168.1.64"), true, 0},
                              {QStringLiteral("<未配置>"), false, -1}, &done),
                 std::nullopt);
        const QList<QJsonObject> sent = sim.received(QStringLiteral("SetMem"));
        QCOMPARE(sent.size(), 2);
        const auto value = [](const QJsonObject& o, const char* key) {
            return o.value(QLatin1String(key)).toString();
        };
        QCOMPARE(value(sent[0], "rtsp1"), QString());
        QCOMPARE(value(sent[0], "Uri1"), QString());
        QCOMPARE(
            value(sent[0], "Uri2"),
            QStringLiteral("http://admin:qex70964@192.168.1.65/onvif-http/snapshot?Profile_1"));
        QCOMPARE(value(sent[0], "rtsp2"),
                 QStringLiteral("rtsp://admin:qex70964@192.168.1.65:554/Streaming/Channels/1?"
                                "transportmode=unicast&profile=Profile_1"));
        QCOMPARE(value(sent[1], "rtsp1"), kRtsp64);
        QCOMPARE(value(sent[1], "Uri1"), kSnap64);
        QCOMPARE(value(sent[1], "rtsp2"), QString());

        for (const QString& text :
             {QStringLiteral("camera"), QString(), QStringLiteral("1.2.3.4\n")}) {
            const std::optional<Notice> refusal =
                s.check->set({QStringLiteral("<未配置>"), true, -1}, {text, false, -1}, &done);
            QVERIFY(refusal);
            QCOMPARE(refusal->text, QStringLiteral("输入的IP地址不合法！") + text);
            QVERIFY(!done);
        }
        QCOMPARE(sim.received(QStringLiteral("SetMem")).size(), 2);
    }

    void setWithoutAnswer() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--no-answer-to"), QStringLiteral("SetMem")}));
        CameraStation s(sim);
        s.station.prompter.answer(mb::kIdOk);
        bool done = true;
        const std::optional<Notice> notice =
            s.check->set({QStringLiteral("<未配置>"), true, -1},
                         {QStringLiteral("192.168.1.65"), false, -1}, &done);
        QVERIFY(!done);
        QCOMPARE(notice, (Notice{Notice::Box::Auto, QStringLiteral("设置失败！")}));
    }

    void forwardingToCameraOfSlot2() {
        TerminalSim sim;
        QVERIFY(sim.start());
        CameraStation s(sim);
        QCOMPARE(s.check->forwardToCamera(2, QStringLiteral("192.168.1.64"),
                                          QStringLiteral("127.0.0.1")),
                 std::nullopt);
        QStringList texts;
        for (const QJsonObject& exec : sim.received(QStringLiteral("EXEC"))) {
            texts << exec.value(QStringLiteral("Text")).toString();
        }
        QCOMPARE(texts, (QStringList{
                            "ifconfig eth0 192.168.1.15&",
                            "iptables -t nat -F&",
                            "iptables -t nat -I PREROUTING -p tcp --dport 8280 -j DNAT "
                            "--to-destination 192.168.1.64:80&",
                            "iptables -t nat -I POSTROUTING -p tcp -d 192.168.1.64 --dport 80 -j "
                            "SNAT --to-source 192.168.1.15 &",
                            "sysctl -w net.ipv4.ip_forward=1&",
                        }));
        QCOMPARE(s.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8280"))});
        QCOMPARE(CameraCheck::ForwardingCommands(QStringLiteral("10.1.2.3"), 8180).value(2),
                 QStringLiteral("iptables -t nat -I PREROUTING -p tcp --dport 8180 -j DNAT "
                                "--to-destination 10.1.2.3:80"));
    }

    // Nothing reaches the terminal's shell or the browser unless both addresses are addresses.
    void forwardingRefusesText() {
        TerminalSim sim;
        QVERIFY(sim.start());
        CameraStation s(sim);
        const QList<QPair<QString, QString>> cases{
            {QStringLiteral("<未配置>"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("1.2.3.4;reboot"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("192.168.1.64"), QStringLiteral("127.0.0.1 x")},
        };
        for (const auto& [camera, terminal] : cases) {
            const std::optional<Notice> refusal = s.check->forwardToCamera(1, camera, terminal);
            QVERIFY(refusal);
            QVERIFY2(refusal->text.startsWith(QStringLiteral("输入的IP地址不合法！")),
                     qPrintable(camera));
        }
        QVERIFY(CameraCheck::ForwardingCommands(QStringLiteral("1.2.3.4 "), 8180).isEmpty());
        QCOMPARE(sim.received(QStringLiteral("EXEC")).size(), 0);
        QVERIFY(s.opened.isEmpty());
    }

    void forwardingStopsWithoutAnswer() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--no-answer-to"), QStringLiteral("EXEC")}));
        CameraStation s(sim);
        s.station.prompter.answer(mb::kIdOk);
        QCOMPARE(s.check->forwardToCamera(1, QStringLiteral("192.168.1.64"),
                                          QStringLiteral("127.0.0.1")),
                 (Notice{Notice::Box::Plain, QStringLiteral("访问相机失败！")}));
        QCOMPARE(sim.received(QStringLiteral("EXEC")).size(), 1);
        QVERIFY(s.opened.isEmpty());
    }

    // An unauthorised test card is enabled; a too-soon swipe has its last swipe cleared; a
    // counted swipe and an "OK" without "-" send nothing more.
    void swipeChain() {
        TerminalSim sim;
        QVERIFY(
            sim.start({QStringLiteral("--swipe-card"), QStringLiteral("12345678:京A12345:0:now")}));
        CameraStation s(sim);
        QStringList lines;
        const auto append = [&lines](const QString& line) { lines << line; };
        const auto statements = [&sim] {
            QStringList list;
            for (const QJsonObject& sql : sim.received(QStringLiteral("SQL"))) {
                list << sql.value(QStringLiteral("Text")).toString();
            }
            return list;
        };
        const QString enable =
            QStringLiteral("UPDATE CardInfo SET Used=1 WHERE CardID='12345678' ");
        const QString clear =
            QStringLiteral("UPDATE CardInfo SET lstTime=0 WHERE CardID='12345678' ");

        s.check->swipe(append);
        QCOMPARE(lines, (QStringList{"未授权卡:12345678", "OK"}));
        QCOMPARE(statements(), QStringList{enable});

        lines.clear();
        s.check->swipe(append);
        QCOMPARE(lines, (QStringList{"京A12345-重复刷卡(60秒内)", "OK"}));
        QCOMPARE(statements(), (QStringList{enable, clear}));

        lines.clear();
        s.check->swipe(append);
        QCOMPARE(lines, QStringList{"京A12345-第1次刷卡"});
        QCOMPARE(statements(), (QStringList{enable, clear}));
        const QList<QJsonObject> swipes = sim.received(QStringLiteral("CD"));
        QCOMPARE(swipes.size(), 3);
        QCOMPARE(swipes.first().value(QStringLiteral("CardID")).toString(),
                 QStringLiteral("12345678"));
    }

    // The terminal binds no values: only a card number of digits goes into a statement.
    void terminalStatementsTakeDigitsOnly() {
        QCOMPARE(ops::TerminalCardRepository::enableCard(QStringLiteral("12345678")),
                 QStringLiteral("UPDATE CardInfo SET Used=1 WHERE CardID='12345678' "));
        QCOMPARE(ops::TerminalCardRepository::clearLastSwipe(QStringLiteral("12345678")),
                 QStringLiteral("UPDATE CardInfo SET lstTime=0 WHERE CardID='12345678' "));
        for (const QString& card :
             {QStringLiteral("1' OR '1"), QString(), QStringLiteral("12 34")}) {
            QCOMPARE(ops::TerminalCardRepository::enableCard(card), std::nullopt);
            QCOMPARE(ops::TerminalCardRepository::clearLastSwipe(card), std::nullopt);
        }
    }

    void swipeWithoutAnswer() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--no-answer-to"), QStringLiteral("CD")}));
        CameraStation s(sim);
        s.station.prompter.answer(mb::kIdOk);
        QStringList lines;
        s.check->swipe([&lines](const QString& line) { lines << line; });
        QVERIFY(lines.isEmpty());
        QCOMPARE(sim.received(QStringLiteral("SQL")).size(), 0);
    }

    // The console negotiates as a dumb terminal, logs in by itself with the root password,
    // passes keys on, shows the terminal's erasing as a removal, and says exit when closed.
    void consoleSession() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--telnet-port"), QStringLiteral("0")}));
        const quint16 telnetPort = sim.readyPort(QStringLiteral("telnet"));
        QVERIFY(telnetPort != 0);
        qRegisterMetaType<ConsoleBlock>();
        TelnetConsole console(
            ConsoleAccess{telnetPort, "root", "tormel58", "wyrt860", "admin", "x"});
        QSignalSpy states(&console, &TelnetConsole::stateChanged);
        QSignalSpy blocks(&console, &TelnetConsole::received);
        QVERIFY(console.passwordMatches(QStringLiteral("wyrt860")));
        QVERIFY(!console.passwordMatches(QStringLiteral("tormel58")));
        console.open(QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 1, 5000);
        QVERIFY(console.isOpen());
        const auto eventsOf = [&sim](const char* name) {
            QList<QJsonObject> list;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                if (e.value(QStringLiteral("event")).toString() == QLatin1String(name)) {
                    list << e;
                }
            }
            return list;
        };
        QTRY_COMPARE_WITH_TIMEOUT(eventsOf("login").size(), 1, 5000);
        QCOMPARE(eventsOf("login").first().value(QStringLiteral("user")).toString(),
                 QStringLiteral("root"));
        QCOMPARE(eventsOf("terminal-type").value(0).value(QStringLiteral("type")).toString(),
                 QStringLiteral("dumb"));
        QStringList replies;
        for (const QJsonObject& e : eventsOf("option")) {
            replies << e.value(QStringLiteral("reply")).toString();
        }
        QCOMPARE(replies, (QStringList{"WILL TTYPE", "DONT ECHO", "DONT SGA", "WONT NAWS"}));
        const auto shown = [&blocks] {
            QString text;
            for (const QList<QVariant>& b : blocks) {
                text += b.first().value<ConsoleBlock>().text;
            }
            return text;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(QStringLiteral("root@am335x:~# ")), 5000);
        QVERIFY2(shown().contains(QStringLiteral("am335x login: ")), qPrintable(shown()));

        blocks.clear();
        console.sendKey(QStringLiteral("l"));
        QTRY_COMPARE_WITH_TIMEOUT(blocks.size(), 1, 5000);
        QCOMPARE(blocks.first().first().value<ConsoleBlock>(),
                 (ConsoleBlock{ConsoleBlock::Kind::Append, QStringLiteral("l")}));
        console.sendKey(QStringLiteral("\b"));
        QTRY_COMPARE_WITH_TIMEOUT(blocks.size(), 2, 5000);
        QCOMPARE(blocks.last().first().value<ConsoleBlock>().kind, ConsoleBlock::Kind::DeleteLast);
        console.sendKey(QStringLiteral("\b"));
        QTRY_COMPARE_WITH_TIMEOUT(blocks.size(), 3, 5000);
        QCOMPARE(blocks.last().first().value<ConsoleBlock>().kind, ConsoleBlock::Kind::Nothing);

        console.close();
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 2, 5000);
        QCOMPARE(states.last().first().toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(eventsOf("line").size(), 1, 5000);
        QCOMPARE(eventsOf("line").first().value(QStringLiteral("line")).toString(),
                 QStringLiteral("exit"));
        QCOMPARE(eventsOf("key").size(), 5);  // "l", then e x i t
    }

    // The log-in answers each prompt once and only while logging in: a prompt split over
    // several reads is recognized, one printed later by a command gets no answer, one after the
    // operator's first key neither.
    void consoleLogIn_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("typedBefore");  // the operator types before this piece; -1 never
        QTest::addColumn<QString>("answers");  // U: user, P: password
        QTest::newRow("whole") << QStringList{"\r\nam335x login: ", "Password: "} << -1 << "UP";
        QTest::newRow("both in one read") << QStringList{"am335x login: Password: "} << -1 << "UP";
        QTest::newRow("split") << QStringList{"\r\nam335x lo", "gin: ", "Pass", "word: "} << -1
                               << "UP";
        QStringList bytes;
        for (const QChar c : QStringLiteral("am335x login: root\r\nPassword: ")) {
            bytes << QString(c);
        }
        QTest::newRow("one character a read") << bytes << -1 << "UP";
        QTest::newRow("prompts printed after the log-in")
            << QStringList{"am335x login: ", "Password: ", "\r\nroot@am335x:~# ",
                           "echo Password:\r\nPassword:\r\n", "am335x login: "}
            << -1 << "UP";
        QTest::newRow("refused password asks again")
            << QStringList{"am335x login: ", "Password: ", "\r\nLogin incorrect\r\n",
                           "am335x login: ", "Password: "}
            << -1 << "UP";
        QTest::newRow("operator typed first")
            << QStringList{"Welcome\r\n", "am335x login: ", "Password: "} << 1 << "";
        QTest::newRow("operator typed after the user")
            << QStringList{"am335x login: ", "Password: "} << 1 << "U";
        QTest::newRow("text without prompts")
            << QStringList{"am335x", " log in: ", "Passwd: ", "password:"} << -1 << "";
    }

    void consoleLogIn() {
        QFETCH(QStringList, pieces);
        QFETCH(int, typedBefore);
        QFETCH(QString, answers);
        ops::ConsoleLogIn logIn;
        QVERIFY(!logIn.active());
        QCOMPARE(logIn.feed(QStringLiteral("am335x login: ")).size(), 0);  // not connected yet
        logIn.restart();
        QString got;
        for (int i = 0; i < pieces.size(); ++i) {
            if (i == typedBefore) {
                logIn.operatorTyped();
            }
            for (const ops::ConsoleLogIn::Answer answer : logIn.feed(pieces.at(i))) {
                got +=
                    answer == ops::ConsoleLogIn::Answer::User ? QLatin1Char('U') : QLatin1Char('P');
            }
        }
        QCOMPARE(got, answers);
    }

    // Against the terminal's console: the log-in works with prompts that come in pieces, and
    // commands that print the prompts afterwards get neither the user nor the password typed.
    void consoleAnswersOnlyTheLogIn_data() {
        QTest::addColumn<int>("split");
        QTest::newRow("whole prompts") << 0;
        QTest::newRow("prompts in pieces") << 3;
    }

    void consoleAnswersOnlyTheLogIn() {
        QFETCH(int, split);
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--telnet-port"), QStringLiteral("0"),
                           QStringLiteral("--telnet-split"), QString::number(split)}));
        const quint16 telnetPort = sim.readyPort(QStringLiteral("telnet"));
        QVERIFY(telnetPort != 0);
        qRegisterMetaType<ConsoleBlock>();
        TelnetConsole console(
            ConsoleAccess{telnetPort, "root", "tormel58", "wyrt860", "admin", "x"});
        QSignalSpy blocks(&console, &TelnetConsole::received);
        const auto shown = [&blocks] {
            QString text;
            for (const QList<QVariant>& b : blocks) {
                text += b.first().value<ConsoleBlock>().text;
            }
            return text;
        };
        const auto lines = [&sim] {
            QStringList list;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                if (e.value(QStringLiteral("event")).toString() == QLatin1String("line")) {
                    list << e.value(QStringLiteral("line")).toString();
                }
            }
            return list;
        };
        const QString prompt = QStringLiteral("root@am335x:~# ");
        console.open(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(shown().endsWith(prompt), 10000);
        const QStringList commands{"echo Password:", "echo am335x login:", "echo end"};
        for (const QString& command : commands) {
            const qsizetype prompts = shown().count(prompt);
            for (const QChar c : QString(command + QLatin1Char('\r'))) {
                console.sendKey(QString(c));
            }
            QTRY_COMPARE_WITH_TIMEOUT(shown().count(prompt), prompts + 1, 5000);
        }
        QCOMPARE(lines(), commands);
        QVERIFY2(!shown().contains(QStringLiteral("tormel58")), qPrintable(shown()));
    }

    // The root password is the setting's: another one is refused by the terminal.
    void consoleLogsInWithTheSetting() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--telnet-port"), QStringLiteral("0"),
                           QStringLiteral("--telnet-password"), QStringLiteral("other")}));
        const quint16 telnetPort = sim.readyPort(QStringLiteral("telnet"));
        QVERIFY(telnetPort != 0);
        TelnetConsole console(
            ConsoleAccess{telnetPort, "root", "tormel58", "wyrt860", "admin", "x"});
        console.open(QStringLiteral("127.0.0.1"));
        const auto failed = [&sim] {
            int count = 0;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                count +=
                    e.value(QStringLiteral("event")).toString() == QLatin1String("login-failed");
            }
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(failed() >= 1, 5000);
    }

    void consoleFailureTold() {
        TelnetConsole console(ConsoleAccess{1, "root", "tormel58", "wyrt860", "admin", "x"});
        QSignalSpy failed(&console, &TelnetConsole::failed);
        console.open(QStringLiteral("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!console.isOpen());
    }
};

QTEST_GUILESS_MAIN(CameraCheckTest)
#include "CameraCheckTest.moc"
