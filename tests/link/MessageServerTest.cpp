// The servers in process: answers, order, relays and the limits on what a peer may send.
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "link/LinkService.h"
#include "link/Message.h"
#include "link/StationBridge.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::link;

namespace {

// Loops until a port is free for both TCP and UDP, as the service listens on one port number for
// both; the TCP probe takes any free port and is closed, then a UDP bind checks it, and that
// socket releases the port when it goes out of scope.
quint16 FreePort() {
    for (;;) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, port)) {
            return port;
        }
    }
}

QByteArray Line(const QString& json) {
    // ParseText's result is dereferenced without a check, so the JSON given must be valid; the
    // line is sent in GBK and ended with a bare LF.
    return Message::ParseText(json)->toGbk() + '\n';
}

// Reads one answer line, spinning the event loop so the main-thread side can work.
std::optional<Message> ReadLine(QTcpSocket& socket, int timeoutMs = 5000) {
    // Waiting on readyRead in steps of 100 ms lets the event loop run, so the station's
    // main-thread work gets done within the default 5 s.
    if (!socket.canReadLine()) {
        QSignalSpy ready(&socket, &QTcpSocket::readyRead);
        QElapsedTimer timer;
        timer.start();
        while (!socket.canReadLine() && timer.elapsed() < timeoutMs) {
            ready.wait(100);
        }
    }
    if (!socket.canReadLine()) {
        return std::nullopt;
    }
    QByteArray line = socket.readLine();
    // A line ending in a bare LF is treated as no answer, so the test fails if the station stops
    // sending CR LF.
    if (!line.endsWith("\r\n")) {
        return std::nullopt;  // the station ends its lines with CR LF
    }
    line.chop(2);
    return Message::Parse(line);
}

// qWait spins the event loop every 20 ms while polling; only one datagram is taken per call, so
// later ones stay queued for the next call.
std::optional<Message> ReadDatagram(QUdpSocket& socket, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!socket.hasPendingDatagrams() && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
    }
    if (!socket.hasPendingDatagrams()) {
        return std::nullopt;
    }
    return Message::Parse(socket.receiveDatagram().data());
}

// A terminal on a plain socket that writes its lines, then shuts its sending side down and reads
// until the station closes. Gives every answer line, or nullopt when the station did not close
// within the wait. The event loop spins meanwhile, so the main-thread side can work.
std::optional<QList<QByteArray>> SendThenHalfClose(quint16 port, const QByteArray& lines,
                                                   int timeoutMs = 5000) {
    // A plain POSIX socket is used so that shutdown(SHUT_WR) can end the sending side while the
    // receiving side stays open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray received;
    bool closed = false;
    // Any step that fails skips the reading loop and leaves closed false, so the result is
    // nullopt; MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE, and non-blocking mode lets
    // the loop wait without hanging.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, lines.constData(), size_t(lines.size()), MSG_NOSIGNAL) == lines.size() &&
        ::shutdown(fd, SHUT_WR) == 0 && ::fcntl(fd, F_SETFL, O_NONBLOCK) == 0) {
        QElapsedTimer timer;
        timer.start();
        while (!closed && timer.elapsed() < timeoutMs) {
            char buffer[4096];
            // A positive count is data, 0 means the station closed the connection, and -1 means
            // nothing yet, so the loop waits 10 ms with the event loop running.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
            } else if (n == 0) {
                closed = true;
            } else {
                QTest::qWait(10);
            }
        }
    }
    ::close(fd);
    if (!closed) {
        return std::nullopt;
    }
    // Splitting on LF leaves an empty piece after the final line end, which is dropped; each
    // remaining piece still ends in its CR.
    QList<QByteArray> answers = received.split('\n');
    if (answers.last().isEmpty()) {
        answers.removeLast();
    }
    return answers;
}

}  // namespace

// Each test gets a fresh database holding one registered terminal, a device list built from it,
// and a started LinkService on a newly chosen port.
class MessageServerTest : public QObject {
    Q_OBJECT

private:
    // The temporary folder lives for the whole test class, so init deletes the database file
    // itself to start each test empty.
    test::TempDataDir m_dir;
    // The fixed clock reads 2024-01-31 00:00, which is the date login answers are expected to
    // carry in their time field.
    test::FakeClock m_clock{QDateTime(QDate(2024, 1, 31), QTime(0, 0))};
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<devices::NetDeviceList> m_net;
    std::unique_ptr<StationBridge> m_bridge;
    std::unique_ptr<StatusLine> m_status;
    std::unique_ptr<LinkService> m_service;
    quint16 m_port = 0;
    // Texts of every newCard signal from the bridge, cleared in init.
    QStringList m_newCards;

    // TCP and UDP share m_port; photos go under PIC in the temporary folder, which is where the
    // UDP test expects dst_img1 to point.
    ServerConfig config() const {
        ServerConfig c;
        c.port = m_port;
        c.address = QHostAddress::LocalHost;
        c.databasePath = m_dir.databasePath();
        c.photoRoot = m_dir.filePath(QStringLiteral("PIC"));
        c.ftp.address = QHostAddress::LocalHost;
        c.ftp.port = 0;  // any free port: tests never contend for 21
        c.ftp.photoRoot = c.photoRoot;
        return c;
    }

    void connectTo(QTcpSocket& socket) {
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(3000));
    }

private slots:
    // Built in dependency order: database, the known terminal's config row, the device list
    // refreshed from it, the bridge on the list, then the service on bridge, status line and
    // clock, started last.
    void init() {
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        devices::DeviceRecord known;
        known.machine = QStringLiteral("A00000000001");
        known.name = QStringLiteral("一号门");
        known.addr = 1;
        devices::ConfigRepository configs(*m_db);
        configs.insert(known);
        m_net = std::make_unique<devices::NetDeviceList>(m_clock);
        m_net->refresh(configs);
        m_bridge = std::make_unique<StationBridge>(*m_net);
        m_newCards.clear();
        connect(m_bridge.get(), &StationBridge::newCard, this,
                [this](const QString& text) { m_newCards << text; });
        m_status = std::make_unique<StatusLine>();
        m_port = FreePort();
        m_service = std::make_unique<LinkService>(config(), *m_bridge, *m_status, m_clock);
        QVERIFY(m_service->StartServices());
        QCOMPARE(m_status->text(), QStringLiteral("服务已开启！"));
    }
    // The service is released first since it was built on the bridge, status line and clock, and
    // the device list is released only after the bridge built on it.
    void cleanup() {
        m_service.reset();
        m_bridge.reset();
        m_net.reset();
        m_status.reset();
        m_db.reset();
    }

    void loginAnswersWhetherTheTerminalIsKnown_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("known");
        QTest::newRow("registered") << "A00000000001" << true;
        // A machine number in lower case is expected to be accepted as the registered one.
        QTest::newRow("registered, other case") << "a00000000001" << true;
        QTest::newRow("not registered") << "B00000000002" << false;
    }
    void loginAnswersWhetherTheTerminalIsKnown() {
        QFETCH(QString, machine);
        QFETCH(bool, known);
        QTcpSocket socket;
        connectTo(socket);
        socket.write(Line(QStringLiteral("{\"Src\":\"%1\",\"CMD\":\"Login\"}").arg(machine)));
        const std::optional<Message> answer = ReadLine(socket);
        QVERIFY(answer);
        QCOMPARE(answer->text(QStringLiteral("Result")),
                 known ? QStringLiteral("OK") : QStringLiteral("NOTFOUND"));
        QCOMPARE(answer->contains(QStringLiteral("Logined")), known);
        QCOMPARE(answer->contains(QStringLiteral("DisPicture")), known);
        if (known) {
            QCOMPARE(answer->integer(QStringLiteral("Logined")), 1);
            QCOMPARE(answer->integer(QStringLiteral("DisPicture")), 0);
        }
        // The date comes from the fake clock, not from the real time.
        QCOMPARE(answer->text(QStringLiteral("time")), QStringLiteral("2024-01-31"));
        QCOMPARE(answer->text(QStringLiteral("Dst")), machine);
        // Every answer names the station's fixed identifier as Src and sends the terminal's own
        // number back as Dst.
        QCOMPARE(answer->text(QStringLiteral("Src")), QStringLiteral("MARLO"));
        // The terminal is online in the list; an unknown one got an unnamed row.
        QCOMPARE(m_net->count(), known ? 1 : 2);
        QVERIFY(m_net->find(machine)->online);
    }

    // Answers on one connection come in the order of the messages, whatever each one waits for.
    void answersKeepTheOrderOfTheirMessages() {
        QTcpSocket socket;
        connectTo(socket);
        // The same record is sent twice: the first is stored with Result 1, the second comes back
        // as a duplicate with Result 2 and adds no row.
        const QString store = QStringLiteral(
            "{\"Src\":\"A00000000001\",\"CMD\":\"STORE\",\"machine\":\"A00000000001\","
            "\"CardID\":\"0001\",\"PlateNo\":\"京A1\",\"IoDate\":\"2024-01-31 08:00:00\"}");
        // All five lines go out in one write, so the station has them all queued before answering
        // any.
        socket.write(
            Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Login\"}")) + Line(store) +
            Line(store) +
            Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"NewCard\","
                                "\"CardID\":\"0009\"}")) +
            Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\",\"a\":\"\\\"\"}")));
        const auto login = ReadLine(socket);
        const auto first = ReadLine(socket);
        const auto second = ReadLine(socket);
        const auto echo = ReadLine(socket);
        QVERIFY(login && first && second && echo);
        QCOMPARE(login->text(QStringLiteral("CMD")), QStringLiteral("Login"));
        QCOMPARE(first->integer(QStringLiteral("Result")), 1);
        QCOMPARE(second->integer(QStringLiteral("Result")), 2);
        QCOMPARE(second->text(QStringLiteral("Info")),
                 QStringLiteral("存储记录重复已过滤:0001 2024-01-31 08:00:00"));
        // Unknown commands come back as sent; NewCard gets no answer at all.
        QCOMPARE(echo->text(QStringLiteral("CMD")), QStringLiteral("Ping"));
        QCOMPARE(echo->text(QStringLiteral("Src")), QStringLiteral("A00000000001"));
        // The escaped quote in the Ping has to survive the trip through GBK and back unchanged.
        QCOMPARE(echo->text(QStringLiteral("a")), QStringLiteral("\""));
        // The short wait shows no fifth line follows, since NewCard gets no answer.
        QVERIFY(!ReadLine(socket, 300));
        // QTRY waits because the newCard signal reaches this object through the event loop.
        QTRY_COMPARE(m_newCards.size(), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(), 1);
    }

    // A terminal streaming records wakes the window's list about once a second, not per record.
    void streamingTerminalIsMarkedSeenSparingly() {
        // entryChanged is counted as the measure of how often the window's list is woken.
        QSignalSpy redraws(m_net.get(), &devices::NetDeviceList::entryChanged);
        QTcpSocket socket;
        connectTo(socket);
        QByteArray lines;
        // Thirty records with card numbers 0 to 29 and the same time, so none of them is a
        // duplicate and each answer is Result 1.
        for (int i = 0; i < 30; ++i) {
            lines += Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                         "\"machine\":\"A00000000001\",\"CardID\":\"%1\","
                                         "\"IoDate\":\"2024-01-31 08:00:00\"}")
                              .arg(i));
        }
        socket.write(lines);
        for (int i = 0; i < 30; ++i) {
            const auto answer = ReadLine(socket);
            QVERIFY(answer);
            QCOMPARE(answer->integer(QStringLiteral("Result")), 1);
        }
        QTRY_VERIFY(m_net->find(QStringLiteral("A00000000001"))->online);
        // Thirty records within about a second must raise at most three list changes; QVERIFY2
        // prints the count when it fails.
        QVERIFY2(redraws.count() <= 3, qPrintable(QString::number(redraws.count())));
    }

    // A refused record is answered as refused on both roads, whatever the terminal sent along.
    void refusedRecordsAnswerZeroOnBothRoads_data() {
        QTest::addColumn<bool>("overTcp");
        QTest::addColumn<QString>("fields");  // the record's own keys, as JSON members
        QTest::addColumn<QString>("ioDate");  // as the answer's Info names it
        // Six refused records, each paired with the IoDate the error Info is expected to quote;
        // the loop below makes twelve rows, six per road.
        const struct {
            const char* name;
            const char* fields;
            const char* ioDate;
        } cases[] = {
            {"unreadable time", R"("CardID":"0001","IoDate":"garbage")", "garbage"},
            {"time without separators", R"("CardID":"0001","IoDate":"20261202080002")",
             "20261202080002"},
            {"time is a number", R"("CardID":"0001","IoDate":20261202080002)", "20261202080002"},
            {"time is missing", R"("CardID":"0001")", ""},
            {"card number of 9 characters",
             R"("CardID":"123456789","IoDate":"2024-01-31 08:00:00")", "2024-01-31 08:00:00"},
            {"unknown card with a 17-character plate",
             R"("CardID":"0001","PlateNo":"京A123456789012345","IoDate":"2024-01-31 08:00:00")",
             "2024-01-31 08:00:00"},
        };
        for (const bool overTcp : {false, true}) {
            for (const auto& c : cases) {
                QTest::addRow("%s, %s", overTcp ? "tcp" : "udp", c.name)
                    << overTcp << QString::fromUtf8(c.fields) << QString::fromUtf8(c.ioDate);
            }
        }
    }
    void refusedRecordsAnswerZeroOnBothRoads() {
        QFETCH(bool, overTcp);
        QFETCH(QString, fields);
        QFETCH(QString, ioDate);
        // The record brings its own Result 1 and Info, so the test shows the station's answer
        // replaces them.
        const QByteArray record =
            Message::ParseText(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                              "\"machine\":\"A00000000001\",") +
                               fields + QStringLiteral(",\"Result\":1,\"Info\":\"终端自带\"}"))
                ->toGbk();
        std::optional<Message> answer;
        QTcpSocket socket;
        QUdpSocket client;
        if (overTcp) {
            connectTo(socket);
            // The TCP road needs a line end; the UDP road takes the datagram as it is.
            socket.write(record + '\n');
            answer = ReadLine(socket);
        } else {
            QVERIFY(client.bind(QHostAddress::LocalHost, 0));
            client.writeDatagram(record, QHostAddress::LocalHost, m_port);
            answer = ReadDatagram(client);
        }
        QVERIFY(answer);
        QVERIFY(answer->contains(QStringLiteral("Result")));
        // Result is compared as the text 0, after checking the key is present at all.
        QCOMPARE(answer->text(QStringLiteral("Result")), QStringLiteral("0"));
        const QString card = answer->text(QStringLiteral("CardID"));
        // The card is taken from the answer; Info must start with the error text, card and time,
        // and go on with a reason that is not blank.
        const QString prefix =
            QStringLiteral("存储记录出错: ") + card + QLatin1Char(' ') + ioDate + QLatin1Char(' ');
        const QString info = answer->text(QStringLiteral("Info"));
        QVERIFY2(info.startsWith(prefix) && !info.mid(prefix.size()).trimmed().isEmpty(),
                 qPrintable(info));
        QCOMPARE(answer->text(QStringLiteral("Dst")), QStringLiteral("A00000000001"));
        // A refused record leaves the table empty.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(), 0);
    }

    void udpAnswersTheSenderAndDropsGarbage() {
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress::LocalHost, 0));
        // Of the first three datagrams (not JSON, 3000 spaces before an empty object, a Ping
        // padded with 2100 characters), none may be answered; only the record's answer is
        // expected.
        client.writeDatagram("not json", QHostAddress::LocalHost, m_port);
        client.writeDatagram(QByteArray(3000, ' ') + "{}", QHostAddress::LocalHost, m_port);
        QByteArray longButValid =
            Message::ParseText(QStringLiteral("{\"Src\":\"X\",\"CMD\":\"Ping\","
                                              "\"pad\":\"%1\"}")
                                   .arg(QString(2100, QLatin1Char('x'))))
                ->toGbk();
        client.writeDatagram(longButValid, QHostAddress::LocalHost, m_port);
        // The record's img1 is a path on the terminal; the answer is expected to give dst_img1
        // under the photo root, in the machine's folder, with the part after DCIM.
        client.writeDatagram(
            Message::ParseText(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"STORE\","
                                              "\"machine\":\"A00000000001\",\"CardID\":\"0002\","
                                              "\"IoDate\":\"2024-01-31 09:00:00\","
                                              "\"img1\":\"/mnt/mmc/DCIM/d/p.jpg\"}"))
                ->toGbk(),
            QHostAddress::LocalHost, m_port);
        const auto answer = ReadDatagram(client);
        QVERIFY(answer);
        QCOMPARE(answer->integer(QStringLiteral("Result")), 1);
        // The UDP road maps the photo paths into the store.
        QCOMPARE(answer->text(QStringLiteral("dst_img1")),
                 m_dir.filePath(QStringLiteral("PIC/A00000000001/d/p.jpg")));
        QVERIFY(!ReadDatagram(client, 300));  // nothing came back for the three bad ones
    }

    // Datagrams of one sender are answered in the order they came, whatever each one waits for
    // (a Login the window's list, a record its commit, an echo nothing).
    void udpAnswersKeepTheOrderOfTheirDatagrams() {
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress::LocalHost, 0));
        const auto send = [&](const QString& json) {
            client.writeDatagram(Message::ParseText(json)->toGbk(), QHostAddress::LocalHost,
                                 m_port);
        };
        const QString store = QStringLiteral(
            "{\"Src\":\"A00000000001\",\"CMD\":\"STORE\",\"machine\":\"A00000000001\","
            "\"CardID\":\"0001\",\"IoDate\":\"2024-01-31 08:00:00\"}");
        send(store);
        send(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Login\"}"));
        send(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\",\"n\":1}"));
        send(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"NewCard\",\"CardID\":\"0009\"}"));
        send(store);
        send(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Login\"}"));
        send(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\",\"n\":2}"));
        QStringList order;
        // Reading goes on until a wait runs out: 3 s each while fewer than six answers came, then
        // 300 ms to show nothing more follows.
        while (const auto answer = ReadDatagram(client, order.size() < 6 ? 3000 : 300)) {
            const QString command = answer->text(QStringLiteral("CMD"));
            // STORE answers are keyed by Result (1 stored, 2 duplicate) and Ping answers by their
            // n, so each of the six answers can be told apart.
            order << (command == QLatin1String("STORE")
                          ? command + answer->text(QStringLiteral("Result"))
                      : command == QLatin1String("Ping")
                          ? command + answer->text(QStringLiteral("n"))
                          : command);
        }
        // The sequence holds no NewCard entry, as NewCard is not answered; its signal is checked
        // separately.
        QCOMPARE(order, QStringList({"STORE1", "Login", "Ping1", "STORE2", "Login", "Ping2"}));
        QTRY_COMPARE(m_newCards.size(), 1);
    }

    void webClientsAreRelayedBothWays() {
        QUdpSocket terminal;
        QVERIFY(terminal.bind(QHostAddress::LocalHost, 0));
        // LoadNetEntry points the registered terminal's address at the local terminal socket, so
        // relayed messages arrive there.
        devices::DeviceRecord row;
        row.ipAddr = QStringLiteral("127.0.0.1");
        row.port = terminal.localPort();
        row.name = QStringLiteral("一号门");
        m_net->LoadNetEntry(QStringLiteral("A00000000001"), row);

        QUdpSocket web;
        QVERIFY(web.bind(QHostAddress::LocalHost, 0));
        // An answer meant for a web client before any wrote is dropped.
        terminal.writeDatagram(R"({"Src":"A00000000001","Dst":"WEB","early":1})",
                               QHostAddress::LocalHost, m_port);
        web.writeDatagram(R"({"Src":"WEB","Dst":"A00000000001","CMD":"GetInfo"})",
                          QHostAddress::LocalHost, m_port);
        const auto relayed = ReadDatagram(terminal);
        QVERIFY(relayed);
        QCOMPARE(relayed->text(QStringLiteral("CMD")), QStringLiteral("GetInfo"));
        terminal.writeDatagram(R"({"Src":"A00000000001","Dst":"WEB","Result":"OK"})",
                               QHostAddress::LocalHost, m_port);
        const auto back = ReadDatagram(web);
        QVERIFY(back);
        QCOMPARE(back->text(QStringLiteral("Result")), QStringLiteral("OK"));
        QVERIFY(!back->contains(QStringLiteral("early")));
        // A web message for a terminal the list does not know is dropped.
        web.writeDatagram(R"({"Src":"WEB","Dst":"Z00000000000","CMD":"GetInfo"})",
                          QHostAddress::LocalHost, m_port);
        // The relay needs the target terminal in the list; Z00000000000 is not in it, so nothing
        // reaches the terminal.
        QVERIFY(!ReadDatagram(terminal, 300));
    }

    // A terminal that shuts down its sending side after its last line still gets every answer,
    // in order, and then the connection ends.
    void halfClosedConnectionGetsItsAnswers() {
        const QString store = QStringLiteral(
            "{\"Src\":\"A00000000001\",\"CMD\":\"STORE\",\"machine\":\"A00000000001\","
            "\"CardID\":\"0001\",\"IoDate\":\"2024-01-31 08:00:00\"}");
        // The lines match the ordering test, but the sending side is closed right after them; Ping
        // carries no Result, so it is expected as plain Ping.
        const auto answers = SendThenHalfClose(
            m_port, Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Login\"}")) +
                        Line(store) + Line(store) +
                        Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"NewCard\","
                                            "\"CardID\":\"0009\"}")) +
                        Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\"}")));
        QVERIFY(answers);
        QStringList order;
        for (QByteArray line : *answers) {
            // After the split on LF each line still ends in the CR of the CR LF ending, which is
            // removed before parsing.
            QVERIFY(line.endsWith('\r'));
            line.chop(1);
            const auto answer = Message::Parse(line);
            QVERIFY(answer);
            order << answer->text(QStringLiteral("CMD")) + answer->text(QStringLiteral("Result"));
        }
        QCOMPARE(order, QStringList({"LoginOK", "STORE1", "STORE2", "Ping"}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(), 1);
        QTRY_COMPARE(m_newCards.size(), 1);
    }

    void badLinesEndTheConnection() {
        QTcpSocket garbage;
        connectTo(garbage);
        // The Ping before the bad line is answered; the bad line then ends the connection.
        garbage.write("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\"}\nthis is no message\n");
        QVERIFY(ReadLine(garbage));  // the message before it is still answered
        QTRY_COMPARE(garbage.state(), QAbstractSocket::UnconnectedState);

        QTcpSocket flood;
        connectTo(flood);
        // 70 KiB with no line end is expected to close the connection within 5 s and to show a
        // disconnect in the status line.
        flood.write(QByteArray(70 * 1024, 'x'));  // no line end, over the limit
        QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 5000);
        QTRY_VERIFY(m_status->text().contains(QStringLiteral("断开连接")));
    }

    void takenPortIsReported() {
        // A second service on the taken port must fail to start and report it; stopping it sets
        // the closed text, yet the first service goes on answering.
        LinkService second(config(), *m_bridge, *m_status, m_clock);
        QVERIFY(!second.StartServices());
        QCOMPARE(m_status->text(), QStringLiteral("通讯端口被占用！"));
        second.StopServices();
        QCOMPARE(m_status->text(), QStringLiteral("服务已关闭！"));
        // The first servers still answer.
        QTcpSocket socket;
        connectTo(socket);
        socket.write(Line(QStringLiteral("{\"Src\":\"A00000000001\",\"CMD\":\"Ping\"}")));
        QVERIFY(ReadLine(socket));
    }

    void stoppedServersListenNoMore() {
        // After StopServices a connection attempt fails within 1 s, and StartServices then
        // succeeds on the same port again.
        m_service->StopServices();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(!socket.waitForConnected(1000));
        QVERIFY(m_service->StartServices());  // and start again on the same port
        QTcpSocket again;
        connectTo(again);
    }
};

QTEST_GUILESS_MAIN(MessageServerTest)
#include "MessageServerTest.moc"
