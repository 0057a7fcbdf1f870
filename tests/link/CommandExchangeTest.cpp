// One operator command to the selected terminal: selection checks, answers, late answers and
// the cloud relay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <thread>

#include "common/KeyState.h"
#include "devices/NetDeviceList.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "support/LoopbackUdp.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::link;

namespace {

// Lets each test choose whether Ctrl counts as held, which sends commands through the cloud relay.
class FixedKeys final : public KeyState {
public:
    bool ctrl = false;
    bool ctrlHeld() const override { return ctrl; }
};

// A terminal on loopback in a thread of its own: takes one datagram, keeps its bytes and sends
// the given answer after the given delay.
class PeerTerminal {
public:
    // Binds a UDP socket on loopback. m_port receives the port the system chose, which the tests
    // give to the station as the terminal's port.
    PeerTerminal() { m_fd = test::BindLoopbackUdp(m_port); }
    // Joins before closing, so the thread never reads from a socket that has already been closed.
    ~PeerTerminal() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // Call join() before the next answerOnce: assigning to a joinable std::thread terminates the
    // program. An empty answer means the peer stays silent.
    void answerOnce(QByteArray answer, int delayMs = 0) {
        m_thread = std::thread([this, answer, delayMs] {
            char buffer[9000];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // With a five-second receive time-out the thread cannot block forever when no command
            // comes, and the destructor's join still returns.
            timeval timeout{5, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            // On a time-out or error nothing is stored, so received stays empty.
            if (n <= 0) {
                return;
            }
            received = QByteArray(buffer, int(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (!answer.isEmpty()) {
                ::sendto(m_fd, answer.constData(), size_t(answer.size()), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
            }
        });
    }
    void join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // Written by the thread; read it only after join().
    QByteArray received;

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Sends `data` to the station's socket on loopback from `ip` (any 127/8 address is local).
void SendFrom(const char* ip, quint16 toPort, const QByteArray& data) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &from.sin_addr);
    // Binding to the given address with port 0 makes it the source address of the datagram, on a
    // free port. QVERIFY returns from this void function when the bind fails.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(toPort);
    QCOMPARE(::sendto(fd, data.constData(), size_t(data.size()), 0,
                      reinterpret_cast<sockaddr*>(&to), sizeof to),
             ssize_t(data.size()));
    ::close(fd);
}

// A datagram waits on the UDP socket bound to `port` (from /proc: its receive queue is not empty).
bool SocketHolds(quint16 port) {
    // Each line of the kernel's IPv4 UDP table holds local_address as HEX_IP:HEX_PORT in field 1,
    // and tx_queue:rx_queue in field 4.
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The port as four upper-case hex digits after a colon: for example, 9092 becomes ":2384".
    const QByteArray local =
        QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields.at(1).endsWith(local)) {
            // A receive queue of zero means nothing is waiting. If no socket matches, the result
            // is false.
            return !fields.at(4).endsWith(":00000000");  // tx_queue:rx_queue
        }
    }
    return false;
}

}  // namespace

class CommandExchangeTest : public QObject {
    Q_OBJECT

private:
    test::FakeClock m_clock;
    test::ScriptedPrompter m_prompter;
    FixedKeys m_keys;
    std::unique_ptr<devices::NetDeviceList> m_list;
    // Row 0 is the title row, so the terminal added by addTerminal sits at row 1.
    int m_selected = 1;

    // The lambda reads m_selected at the time of each call, so a test may change the selection
    // after the exchange is built. With no cloud server given, Ctrl has nowhere to send.
    std::unique_ptr<CommandExchange> exchange(CloudServer cloud = {}) {
        return std::make_unique<CommandExchange>(
            *m_list, [this] { return m_selected; }, m_keys, m_prompter, cloud);
    }
    void addTerminal(const QString& ip, quint16 port) {
        devices::DeviceRecord row;
        row.name = QStringLiteral("一号门");
        row.ipAddr = ip;
        row.port = port;
        // Loaded under the key A00000000001, which the peers use as Src and which the relay test
        // expects as Dst.
        m_list->LoadNetEntry(QStringLiteral("A00000000001"), row);
    }
    // Dereferences the parse result without a check, so only valid JSON objects may be passed.
    static Message Command(const QString& json) { return *Message::ParseText(json); }

private slots:
    void init() {
        m_prompter.clear();
        m_keys.ctrl = false;
        m_selected = 1;
        // A fresh list per test, so no terminal carries over from the test before.
        m_list = std::make_unique<devices::NetDeviceList>(m_clock);
    }

    void selectionIsCheckedFirst_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("text");
        // Rows -1 and 0 both count as no selection. Row 1 with an empty address fails on the
        // address check instead.
        QTest::newRow("nothing selected") << -1 << "127.0.0.1"
                                          << "请先选择设备!";
        QTest::newRow("title row") << 0 << "127.0.0.1"
                                   << "请先选择设备!";
        QTest::newRow("no address") << 1 << ""
                                    << "设备IP未设置!";
    }
    void selectionIsCheckedFirst() {
        QFETCH(int, row);
        QFETCH(QString, ip);
        QFETCH(QString, text);
        addTerminal(ip, 9092);
        m_selected = row;
        // Scripts the operator's OK for the one box expected.
        m_prompter.answer(mb::kIdOk);
        Message command = Command(QStringLiteral("{\"Src\":\"MLX\",\"CMD\":\"GetInfo\"}"));
        QVERIFY(!exchange()->SendToSelectedDevice(&command, 100));
        QCOMPARE(m_prompter.texts(), QStringList{text});
        QCOMPARE(m_prompter.asked().first().caption, QStringLiteral("信息"));
    }

    void withoutMessageOnlyTheSelectionIsTested() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        // With a null message nothing is sent and nothing waits, so the peer needs no answerOnce.
        QCOMPARE(exchange()->SendToSelectedDevice(nullptr), m_list->entryAtRow(1));
        QVERIFY(m_prompter.asked().isEmpty());
    }

    void answerIsMergedIntoTheCommand() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        // The answer's Src, Result and Ver overwrite or join the command's fields, while CMD
        // stays.
        peer.answerOnce(R"({"Src":"A00000000001","Dst":"MLX","Result":"OK","Ver":"2.1"})");
        Message command =
            Command(QStringLiteral("{\"Src\":\"MLX\",\"CMD\":\"SetMem\",\"Name\":\"一号\\\"门\"}"));
        QCOMPARE(exchange()->SendToSelectedDevice(&command, 3000), m_list->entryAtRow(1));
        peer.join();
        QCOMPARE(command.text(QStringLiteral("Result")), QStringLiteral("OK"));
        QCOMPARE(command.text(QStringLiteral("Ver")), QStringLiteral("2.1"));
        QCOMPARE(command.text(QStringLiteral("Src")), QStringLiteral("A00000000001"));
        QCOMPARE(command.text(QStringLiteral("CMD")), QStringLiteral("SetMem"));
        // On the wire: GBK bytes for Chinese, \" for the quote, "Dst" not added.
        const QByteArray expected = QByteArray("\"Name\":\"") + QByteArray("\xd2\xbb\xba\xc5") +
                                    QByteArray("\\\"") + QByteArray("\xc3\xc5") + QByteArray("\"");
        QVERIFY(peer.received.contains(expected));
        QVERIFY(!peer.received.contains("Dst"));
    }

    // A long answer (a camera search listing many cameras) arrives whole, not cut to a buffer.
    void longAnswerArrivesWhole() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        // 30000 bytes is far over the peer's 9000-byte receive buffer, but it still fits in one
        // UDP datagram.
        const QByteArray output(30000, 'c');
        peer.answerOnce(R"({"Src":"A00000000001","Dst":"MLX","CmdMsg":")" + output + R"("})");
        Message command = Command(QStringLiteral("{\"Src\":\"MLX\",\"CMD\":\"EXEC\"}"));
        QCOMPARE(exchange()->SendToSelectedDevice(&command, 3000), m_list->entryAtRow(1));
        peer.join();
        QCOMPARE(command.text(QStringLiteral("CmdMsg")), QString::fromLatin1(output));
        QVERIFY(m_prompter.asked().isEmpty());
    }

    // No message carries a sequence number, so only a datagram from the address the command went
    // to, arriving after it went, can be its answer: what waited on the socket before the send
    // (a late answer to an earlier command) and what comes from another address are dropped, and
    // the wait goes on. The reply port is not compared: a terminal's reply port is not known.
    void onlyTheAddressSentToAnswers_data() {
        // Each row sets up the station's socket first, then a sender during the wait, then the
        // peer's answer after 300 ms, and records whose answer, if any, was taken.
        QTest::addColumn<bool>("direct");        // exchangeDirect, else SendToSelectedDevice
        QTest::addColumn<bool>("relay");         // Ctrl held: the command goes to the cloud relay
        QTest::addColumn<QByteArray>("stale");   // from the terminal's address, before the send
        QTest::addColumn<QString>("otherIp");    // a sender during the wait ...
        QTest::addColumn<QByteArray>("other");   // ... and what it sends
        QTest::addColumn<QByteArray>("answer");  // the peer's answer; empty: none
        QTest::addColumn<QString>("who");        // the answer taken; empty: none
        const QByteArray stale = R"({"who":"stale","Result":"OK"})";
        const QByteArray spoof = R"({"who":"spoof","Result":"OK"})";
        const QByteArray real = R"({"who":"peer","Result":"OK"})";
        for (const bool direct : {false, true}) {
            const char* kind = direct ? "direct: " : "selected: ";
            auto row = [&](const char* name) {
                // Returns a pointer because QTest::newRow returns a reference that auto would
                // copy.
                return &QTest::newRow(qPrintable(QString::fromLatin1(kind) + QLatin1String(name)));
            };
            *row("late answer queued, then silence") << direct << false << stale << QString()
                                                     << QByteArray() << QByteArray() << QString();
            *row("late answer queued, then the answer")
                << direct << false << stale << QString() << QByteArray() << real << "peer";
            *row("other address only") << direct << false << QByteArray() << "127.0.0.2" << spoof
                                       << QByteArray() << QString();
            *row("other address, then the answer")
                << direct << false << QByteArray() << "127.0.0.2" << spoof << real << "peer";
            *row("same address, other port") << direct << false << QByteArray() << "127.0.0.1"
                                             << spoof << QByteArray() << "spoof";
        }
        QTest::newRow("relay: the terminal itself is not the relay")
            << false << true << QByteArray() << "127.0.0.9" << spoof << QByteArray() << QString();
        QTest::newRow("relay: late answer queued, then the relay's answer")
            << false << true << stale << QString() << QByteArray() << real << "peer";
    }
    void onlyTheAddressSentToAnswers() {
        QFETCH(bool, direct);
        QFETCH(bool, relay);
        QFETCH(QByteArray, stale);
        QFETCH(QString, otherIp);
        QFETCH(QByteArray, other);
        QFETCH(QByteArray, answer);
        QFETCH(QString, who);
        PeerTerminal peer;  // the terminal, or the relay when Ctrl is held
        if (relay) {
            addTerminal(QStringLiteral("127.0.0.9"), 9092);
            m_keys.ctrl = true;
        } else {
            addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        }
        // Every row is given a relay that points at the peer, but only rows with Ctrl held use it.
        auto commands = exchange(CloudServer{QStringLiteral("127.0.0.1"), peer.port()});
        if (!stale.isEmpty()) {
            // Queued before any command is sent, from the same address as the peer, just as a late
            // answer would be.
            SendFrom("127.0.0.1", commands->localPort(), stale);
        }
        peer.answerOnce(answer, 300);
        if (!other.isEmpty()) {
            // Fires 50 ms into the wait; it can fire only because the wait runs the main thread's
            // timers.
            QTimer::singleShot(
                50, [&] { SendFrom(qPrintable(otherIp), commands->localPort(), other); });
        }
        // Only the selected-device path shows a failure box on silence, so only there is an OK
        // scripted.
        if (who.isEmpty() && !direct) {
            m_prompter.answer(mb::kIdOk);
        }
        QString taken;
        if (direct) {
            const DirectReply reply = commands->exchangeDirect(
                QStringLiteral("127.0.0.1"), peer.port(), R"({"CMD":"SetDateTime"})", 1000);
            QCOMPARE(int(reply.outcome), int(who.isEmpty() ? DirectReply::Outcome::Silent
                                                           : DirectReply::Outcome::Answered));
            taken = reply.answer.text(QStringLiteral("who"));
        } else {
            Message command = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
            QCOMPARE(commands->SendToSelectedDevice(&command, 1000) != nullptr, !who.isEmpty());
            taken = command.text(QStringLiteral("who"));
        }
        peer.join();
        QCOMPARE(taken, who);
        QVERIFY(!peer.received.isEmpty());  // the command went out
        if (who.isEmpty() && !direct) {
            QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("与设备通讯失败！")});
        } else {
            QVERIFY(m_prompter.asked().isEmpty());
        }
    }

    // A late answer that came while no command waited does not serve the next command.
    void lateAnswerIsNotTakenByTheNextCommand() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        auto commands = exchange();
        // The 400 ms delay outlasts the first command's 100 ms wait, so the answer arrives while
        // no command is waiting.
        peer.answerOnce(R"({"late":1})", 400);
        m_prompter.answer(mb::kIdOk);
        Message first = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
        QVERIFY(!commands->SendToSelectedDevice(&first, 100));
        QCOMPARE(m_prompter.asked().last().text, QStringLiteral("与设备通讯失败！"));
        QCOMPARE(m_prompter.asked().last().caption, QStringLiteral("运输车记数系统"));
        peer.join();
        // Polls until the kernel shows the late answer in the station's receive queue, so the
        // second command really starts with it already waiting there.
        QTRY_VERIFY(SocketHolds(commands->localPort()));  // the late answer is queued now
        peer.answerOnce(QByteArray());
        m_prompter.answer(mb::kIdOk);
        Message second = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
        QVERIFY(!commands->SendToSelectedDevice(&second, 300));
        peer.join();
        // A value of 0 means the late answer's field was not merged into the second command.
        QCOMPARE(second.integer(QStringLiteral("late")), 0);
        QCOMPARE(m_prompter.texts(), QStringList(2, QStringLiteral("与设备通讯失败！")));
    }

    // The operator's cancel ends a wait at once: no failure box, the command ends unanswered.
    void abortEndsTheWaitWithoutABox() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        auto commands = exchange();
        for (const bool direct : {false, true}) {
            // The answer comes at 800 ms, after the abort at 100 ms. It stays queued and must then
            // be dropped by the next pass, as a stale answer.
            peer.answerOnce(R"({"Result":"OK"})", 800);
            bool aborted = false;
            QTimer::singleShot(100, [&] {
                // busy() is read before the abort, to show the abort came during a wait.
                aborted = commands->busy();
                commands->abort();
            });
            if (direct) {
                const DirectReply reply = commands->exchangeDirect(
                    QStringLiteral("127.0.0.1"), peer.port(), R"({"CMD":"ReRead"})", 3000);
                QCOMPARE(int(reply.outcome), int(DirectReply::Outcome::Ended));
            } else {
                Message command = Command(QStringLiteral("{\"CMD\":\"SetMem\"}"));
                QCOMPARE(commands->SendToSelectedDevice(&command, 3000), nullptr);
                QVERIFY(command.text(QStringLiteral("Result")).isEmpty());
            }
            QVERIFY(aborted);
            QVERIFY(!commands->busy());
            peer.join();
            QVERIFY(m_prompter.asked().isEmpty());
        }
        // An abort between two commands does not touch the next one.
        commands->abort();
        peer.answerOnce(R"({"Result":"OK"})");
        Message command = Command(QStringLiteral("{\"CMD\":\"SetMem\"}"));
        QVERIFY(commands->SendToSelectedDevice(&command, 3000));
        peer.join();
        QCOMPARE(command.text(QStringLiteral("Result")), QStringLiteral("OK"));
    }

    void answerThatIsNoObjectMergesNothing() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        // The answer is valid JSON but not an object, so the exchange still succeeds and the
        // command keeps only CMD.
        peer.answerOnce("[1,2,3]");
        Message command = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
        QVERIFY(exchange()->SendToSelectedDevice(&command, 3000));
        QCOMPARE(command.keys(), QStringList{QStringLiteral("CMD")});
    }

    void ctrlSendsThroughTheCloudWithTheTerminalAsAddressee() {
        PeerTerminal cloud;
        addTerminal(QStringLiteral("127.0.0.9"), 9092);  // not reachable: must not be used
        cloud.answerOnce(R"({"Result":"OK"})");
        m_keys.ctrl = true;
        Message command = Command(QStringLiteral("{\"Src\":\"MLX\",\"CMD\":\"GetInfo\"}"));
        QVERIFY(exchange(CloudServer{QStringLiteral("127.0.0.1"), cloud.port()})
                    ->SendToSelectedDevice(&command, 3000));
        cloud.join();
        const auto sent = Message::Parse(cloud.received);
        QVERIFY(sent);
        QCOMPARE(sent->text(QStringLiteral("Dst")), QStringLiteral("A00000000001"));
        QCOMPARE(command.text(QStringLiteral("Result")), QStringLiteral("OK"));
    }

    // The wait serves the main thread's timers (the window keeps painting); a command started
    // meanwhile is refused without a word and sends nothing.
    void waitServesTheWindowAndAdmitsNoSecondCommand() {
        PeerTerminal peer;
        addTerminal(QStringLiteral("127.0.0.1"), peer.port());
        auto commands = exchange();
        // The 600 ms delay gives the 50 ms timer about a dozen ticks during the wait; the check
        // asks for only 5.
        peer.answerOnce(R"({"Result":"OK"})", 600);
        int ticks = 0;
        devices::THDInfo* second = m_list->entryAtRow(1);
        bool secondDirect = true;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Only the first tick tries the second command and the direct exchange, each with a
            // short time-out. Both must be refused while busy.
            if (++ticks == 1) {
                QVERIFY(commands->busy());
                Message again = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
                second = commands->SendToSelectedDevice(&again, 100);
                secondDirect =
                    commands->exchangeDirect(QStringLiteral("127.0.0.1"), peer.port(), "{}", 100)
                        .outcome == DirectReply::Outcome::Ended;
            }
        });
        timer.start();
        Message command = Command(QStringLiteral("{\"CMD\":\"SetMem\"}"));
        QVERIFY(commands->SendToSelectedDevice(&command, 3000));
        timer.stop();
        peer.join();
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(second, nullptr);
        QVERIFY(secondDirect);
        QVERIFY(m_prompter.asked().isEmpty());
        QCOMPARE(command.text(QStringLiteral("Result")), QStringLiteral("OK"));
        QVERIFY(!commands->busy());
        // The peer got exactly the first command: a second datagram would be its answer here.
        QCOMPARE(Message::Parse(peer.received)->text(QStringLiteral("CMD")),
                 QStringLiteral("SetMem"));
        // answerOnce reads the next datagram on the peer's socket. If the refused command had been
        // sent, it would be read here instead of Probe.
        peer.answerOnce(QByteArray());
        Message probe = Command(QStringLiteral("{\"CMD\":\"Probe\"}"));
        m_prompter.answer(mb::kIdOk);
        QVERIFY(!commands->SendToSelectedDevice(&probe, 300));
        peer.join();
        QCOMPARE(Message::Parse(peer.received)->text(QStringLiteral("CMD")),
                 QStringLiteral("Probe"));
    }

    // Clock and re-read: the datagram goes as it is to the given port (not the entry's), the
    // first answer is taken, silence and non-JSON answers are told apart.
    void directExchange_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("datetime");
        QTest::newRow("answer") << QByteArray(R"({"datetime":"2024-03-31 08:15:40"})")
                                << int(DirectReply::Outcome::Answered)
                                << QStringLiteral("2024-03-31 08:15:40");
        // A reply that is not JSON still counts as an answer, just without fields.
        QTest::newRow("no JSON") << QByteArray("OK") << int(DirectReply::Outcome::Answered)
                                 << QString();
        QTest::newRow("silence") << QByteArray() << int(DirectReply::Outcome::Silent) << QString();
    }
    void directExchange() {
        QFETCH(QByteArray, answer);
        QFETCH(int, outcome);
        QFETCH(QString, datetime);
        PeerTerminal peer;
        // Port 9 is left on the entry to show that exchangeDirect uses the port it is given.
        addTerminal(QStringLiteral("127.0.0.1"), 9);  // the entry's port is not used
        auto commands = exchange();
        peer.answerOnce(answer);
        const QByteArray sent = R"({"Src":"MLX","Dst":"A","CMD":"ReRead","sign":0})";
        const DirectReply reply =
            commands->exchangeDirect(QStringLiteral("127.0.0.1"), peer.port(), sent, 500);
        peer.join();
        // The bytes reach the peer exactly as given, with no fields added or re-encoded.
        QCOMPARE(peer.received, sent);
        QCOMPARE(int(reply.outcome), outcome);
        QCOMPARE(reply.answer.text(QStringLiteral("datetime")), datetime);
        QVERIFY(m_prompter.asked().isEmpty());
    }

    void directExchangeFailureEndsInTheErrorBox_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        // "terminal" is not an IP address, and a send to port 0 is refused. Both end the exchange
        // with an error box rather than silence.
        QTest::newRow("no address") << QStringLiteral("terminal") << 9092;
        QTest::newRow("send refused") << QStringLiteral("127.0.0.1") << 0;
    }
    void directExchangeFailureEndsInTheErrorBox() {
        QFETCH(QString, address);
        QFETCH(int, port);
        auto commands = exchange();
        // Scripts the one error box expected.
        m_prompter.expectError();
        const DirectReply reply = commands->exchangeDirect(address, quint16(port), "{}", 100);
        QCOMPARE(int(reply.outcome), int(DirectReply::Outcome::Ended));
        QCOMPARE(m_prompter.asked().size(), 1);
        QVERIFY(m_prompter.asked().first().isError);
    }

    void ctrlWithoutCloudServerSaysSo() {
        addTerminal(QStringLiteral("127.0.0.1"), 9092);
        m_keys.ctrl = true;
        m_prompter.expectError();
        Message command = Command(QStringLiteral("{\"CMD\":\"GetInfo\"}"));
        // Ctrl is held, but the exchange has no cloud server, so the error box must name the
        // missing cloud server.
        QVERIFY(!exchange()->SendToSelectedDevice(&command, 100));
        QVERIFY(m_prompter.asked().first().text.contains(QStringLiteral("云服务器")));
    }
};

QTEST_GUILESS_MAIN(CommandExchangeTest)
#include "CommandExchangeTest.moc"
