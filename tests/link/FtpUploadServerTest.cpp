// The photo upload server against real clients (curl and Python's ftplib, passive and active)
// and against a raw socket for what clients never send.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include "common/SettingsFile.h"
#include "link/FtpCommandLine.h"
#include "link/FtpLoginThrottle.h"
#include "link/FtpUploadServer.h"
#include "link/LinkService.h"
#include "support/TempDataDir.h"

using namespace station;
using link::FtpServerConfig;
using link::FtpUploadServer;

namespace {

// The account every test server gets. RunningServer writes these into the config, and
// RawClient::greetAndLogIn sends the same user and password as literal command text, so a change
// here must be made there too.
const QString kUser = QStringLiteral("user1");
const QString kPassword = QStringLiteral("tormel58");
// Path of the helper script that Ftplib drives. STATION_SOURCE_DIR is a compile-time string macro,
// and adjacent-literal concatenation joins it to the relative path.
const QString kClient = QStringLiteral(STATION_SOURCE_DIR "/tests/link/FtpClient.py");

// The server in a thread of its own, as the station runs it, so the test may block on clients.
class RunningServer {
public:
    // The address is forced to loopback and the port to 0, so the operating system picks a free
    // port; start() reports it back through serverPort(). Account and photo root are fixed here,
    // so a caller's config only contributes the limits and time-outs under test.
    explicit RunningServer(const QString& dataFolder, FtpServerConfig config = {}) {
        config.address = QHostAddress::LocalHost;
        config.port = 0;
        config.user = kUser;
        config.password = kPassword;
        config.photoRoot = QDir(dataFolder).filePath(QStringLiteral("PIC"));
        // A loginDelayMs left at its default is cut to 10 ms, so refused log-ins in ordinary tests
        // do not slow the run. A test that sets its own delay keeps it, unless that value happens
        // to equal the default.
        if (config.loginDelayMs == FtpServerConfig{}.loginDelayMs) {
            config.loginDelayMs = 10;
        }
        m_server = new FtpUploadServer(config);
        // The move comes before the thread starts and before start(). The server's sockets are
        // then created in the server's thread by the blocking call below.
        m_server->moveToThread(&m_thread);
        // The server itself is the context object, so the lambda runs in the server's thread.
        // m_mutex guards m_statuses against the test thread reading it through statuses() at the
        // same moment.
        QObject::connect(m_server, &FtpUploadServer::statusText, m_server,
                         [this](const QString& text) {
                             QMutexLocker lock(&m_mutex);
                             m_statuses.append(text);
                         });
        m_thread.start();
        // Zero-initialised, so m_started stays false if the lambda never assigns the result.
        FtpUploadServer::StartResult result{};
        // BlockingQueuedConnection makes the constructor wait until start() and serverPort() have
        // run in the server thread, so result and m_port are set on return. Calling this from
        // m_thread itself would deadlock.
        QMetaObject::invokeMethod(
            m_server,
            [this, &result] {
                result = m_server->start();
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
        m_started = result == FtpUploadServer::StartResult::Started;
    }
    // The server is deleted in its own thread, where its sockets live, and only then is the thread
    // stopped. Quitting first would leave the queued deletion unrun and wait() would hang.
    ~RunningServer() {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    // Returns a copy taken under the lock, so a caller may iterate it while the server thread
    // keeps appending.
    QStringList statuses() {
        QMutexLocker lock(&m_mutex);
        return m_statuses;
    }

private:
    QThread m_thread;
    FtpUploadServer* m_server;
    quint16 m_port = 0;
    bool m_started = false;
    QMutex m_mutex;
    QStringList m_statuses;
};

struct ProcessResult {
    // Stays -1 on a time-out or a crash; no passing check expects that value.
    int exitCode = -1;
    QString out;
};

// Waits up to 60 s. On time-out it kills the process and returns the default result with empty
// output. Standard error is appended after standard output, so a caller parsing JSON from the
// output gets nothing if the program also wrote to stderr.
ProcessResult Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // When the process is ended by a signal, exitStatus is CrashExit and exitCode means nothing,
    // so it is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return result;
}

// Runs ftplib steps (see FtpClient.py); gives the reply of each step.
QStringList Ftplib(quint16 port, bool active, const QJsonArray& steps,
                   const QString& password = kPassword) {
    // Positional arguments for the script: port, user, password, mode, then all steps as one
    // compact JSON argument. Its output is expected to be a JSON array holding one reply string
    // per step.
    const ProcessResult result =
        Run(QStringLiteral("/usr/bin/python3"),
            {kClient, QString::number(port), kUser, password,
             active ? QStringLiteral("active") : QStringLiteral("passive"),
             QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
    QStringList replies;
    // Output that is not a JSON array parses to an empty array. That gives an empty reply list,
    // which fails the code comparison; the warning below prints the raw output.
    const QJsonArray out = QJsonDocument::fromJson(result.out.toUtf8()).array();
    for (const QJsonValue& value : out) {
        replies.append(value.toString());
    }
    if (replies.isEmpty()) {
        qWarning().noquote() << "ftplib:" << result.out;
    }
    return replies;
}

// Builds one step as a JSON array: the kind, then the command and local path only when non-empty.
// For example, Step("stor", "STOR a.jpg", "/d/a") gives ["stor","STOR a.jpg","/d/a"] and
// Step("login") gives ["login"].
QJsonArray Step(const QString& kind, const QString& command = {}, const QString& local = {}) {
    QJsonArray step{kind};
    if (!command.isEmpty()) {
        step.append(command);
    }
    if (!local.isEmpty()) {
        step.append(local);
    }
    return step;
}

// Keeps the first three characters of each reply, which is its FTP code. So "226 ..." becomes
// "226", and an empty reply stays empty.
QStringList Codes(const QStringList& replies) {
    QStringList codes;
    for (const QString& reply : replies) {
        codes.append(reply.left(3));
    }
    return codes;
}

// Seeding with the size makes the contents reproducible per size, while files of different sizes
// differ. A size of zero yields an empty array.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char& byte : bytes) {
        byte = char(generator.generate() & 0xff);
    }
    return bytes;
}

// Parent folders are made first. QVERIFY in a void helper only returns from this helper, so a
// failed open is recorded but the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as the marker "<missing>". Without it, the empty upload q.jpeg.bak would
// match an absent file.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A raw control connection for what real clients never send.
class RawClient {
public:
    // connectToHost does not block; the first line() call waits for the connection while it waits
    // for data.
    explicit RawClient(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }
    // The next reply line, with its CR LF; empty when none came in time.
    QByteArray line(int timeoutMs = 5000) {
        // Polls in waits of 100 ms. It gives up after timeoutMs, or once the socket is unconnected
        // with no complete line left buffered. A line already buffered when the server closes is
        // still returned.
        QElapsedTimer timer;
        timer.start();
        while (!m_socket.canReadLine()) {
            if (timer.elapsed() > timeoutMs ||
                (m_socket.state() == QAbstractSocket::UnconnectedState &&
                 !m_socket.canReadLine())) {
                return {};
            }
            m_socket.waitForReadyRead(100);
        }
        return m_socket.readLine();
    }
    // Waiting for the write keeps sends ordered with the reads that follow. Bytes without CR LF
    // leave a partial line at the server, which the long-line test relies on.
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    // Sends one line and reads exactly one reply line. It suits single-line replies only; FEAT is
    // read with send and line instead.
    QByteArray command(const QByteArray& text) {
        send(text + "\r\n");
        return line();
    }
    // Reads the greeting and logs in with the station's account: each reply's code and space.
    QByteArrayList greetAndLogIn() {
        // Each reply is cut to code plus space, to compare against kLoggedIn as one list.
        return {line().left(4), command("USER user1").left(4), command("PASS tormel58").left(4)};
    }
    // Waits until the server closed the connection.
    bool closedByServer(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        // Reading while waiting lets the socket notice the server's close. Returns false if still
        // connected after timeoutMs.
        while (m_socket.state() != QAbstractSocket::UnconnectedState) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            m_socket.waitForReadyRead(100);
        }
        return true;
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

// Greeting, user-accepted and logged-in codes with their trailing space, in the order
// greetAndLogIn returns them.
const QByteArrayList kLoggedIn{"220 ", "331 ", "230 "};

}  // namespace

// Each slot makes its own temporary data folder and its own server, with photoRoot at that
// folder's PIC, so no files or throttle state carry between slots.
class FtpUploadServerTest : public QObject {
    Q_OBJECT

private slots:
    // With no ini file yet the defaults apply. Once the [Net] keys are written, a fresh
    // StationServerConfig read picks them up. The photo root is only checked for the defaults.
    void accountAndPortComeFromTheSettings() {
        test::TempDataDir dir;
        const QString ini = dir.filePath(QStringLiteral("tripstation.ini"));
        link::ServerConfig defaults =
            link::StationServerConfig(SettingsFile(ini), dir.path(), QString(), QString());
        QCOMPARE(int(defaults.ftp.port), 21);
        QCOMPARE(defaults.ftp.user, QStringLiteral("user1"));
        QCOMPARE(defaults.ftp.password, QStringLiteral("tormel58"));
        QCOMPARE(defaults.ftp.photoRoot, QDir(dir.path()).filePath(QStringLiteral("PIC")));
        // Written to the same path the first SettingsFile pointed at; a new SettingsFile is built
        // for the second read.
        WriteFile(ini, "[Net]\nFtpPort=2121\nFtpUser=photo\nFtpPassword=s3cret\n");
        const link::ServerConfig set =
            link::StationServerConfig(SettingsFile(ini), dir.path(), QString(), QString());
        QCOMPARE(int(set.ftp.port), 2121);
        QCOMPARE(set.ftp.user, QStringLiteral("photo"));
        QCOMPARE(set.ftp.password, QStringLiteral("s3cret"));
    }

    void loginRefusedThenAccepted_data() {
        // Each data row runs the slot once, so the same checks cover ftplib in passive and in
        // active mode.
        QTest::addColumn<bool>("active");
        QTest::newRow("passive") << false;
        QTest::newRow("active") << true;
    }
    void loginRefusedThenAccepted() {
        QFETCH(bool, active);
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        // A wrong password yields exactly one reply, 530, and still one status line. The status is
        // emitted at the log-in attempt, not only on success.
        const QStringList refused =
            Ftplib(server.port(), active, QJsonArray{QJsonValue(Step(QStringLiteral("login")))},
                   QStringLiteral("wrong"));
        QCOMPARE(Codes(refused), QStringList{QStringLiteral("530")});
        QCOMPARE(server.statuses(), QStringList{QStringLiteral("user1上传图片...")});
        const QStringList accepted = Ftplib(
            server.port(), active,
            {Step(QStringLiteral("login")), Step(QStringLiteral("cmd"), QStringLiteral("SYST")),
             Step(QStringLiteral("cmd"), QStringLiteral("PWD"))});
        // The right password then logs in, and SYST and PWD are answered on the same session. The
        // root is reported as "/" whatever the folder is on disk.
        QCOMPARE(Codes(accepted), (QStringList{QStringLiteral("230"), QStringLiteral("215"),
                                               QStringLiteral("257")}));
        QVERIFY(accepted[1].startsWith(QStringLiteral("215 WIN32")));
        QVERIFY(accepted[2].contains(QStringLiteral("\"/\"")));
        // Two attempts so far, one refused and one accepted, give two status lines. Neither may
        // contain either password that was sent.
        QCOMPARE(server.statuses().size(), 2);
        for (const QString& status : server.statuses()) {
            QVERIFY(!status.contains(kPassword) && !status.contains(QStringLiteral("wrong")));
        }
        // curl's log-in failure is its own exit code.
        const ProcessResult curl =
            Run(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("--user"), QStringLiteral("user1:Tormel58"),
                 QStringLiteral("ftp://127.0.0.1:%1/").arg(server.port())});
        // 67 is curl's exit code for a refused log-in. The password here differs from the right
        // one only in the case of its first letter, so the check must be case-sensitive.
        QCOMPARE(curl.exitCode, 67);
    }

    // Each client uploads into a folder it changes into: the folder is made, ".jpeg" becomes
    // ".png", other names are kept, a second upload replaces the first.
    void uploadsByEveryClient_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("active");
        QTest::newRow("curl passive") << QStringLiteral("curl") << false;
        QTest::newRow("curl active") << QStringLiteral("curl") << true;
        QTest::newRow("ftplib passive") << QStringLiteral("ftplib") << false;
        QTest::newRow("ftplib active") << QStringLiteral("ftplib") << true;
    }
    void uploadsByEveryClient() {
        QFETCH(QString, client);
        QFETCH(bool, active);
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        const QString source = dir.filePath(QStringLiteral("src"));
        // Sizes cover several hundred KB with an odd tail, then small, tiny and empty. The names
        // check that only a lower-case ".jpeg" at the end is renamed, while "P.JPEG" and
        // "q.jpeg.bak" keep theirs.
        const QList<QPair<QString, QByteArray>> files{
            {QStringLiteral("p.jpeg"), RandomBytes(300 * 1024 + 7)},
            {QStringLiteral("p.jpg"), RandomBytes(1000)},
            {QStringLiteral("P.JPEG"), RandomBytes(5)},
            {QStringLiteral("q.jpeg.bak"), RandomBytes(0)}};
        QStringList names;
        for (const auto& [name, bytes] : files) {
            WriteFile(source + QLatin1Char('/') + name, bytes);
            names.append(name);
        }
        const QByteArray replacement = RandomBytes(2048);
        // Same name as an earlier upload but different size and contents, to prove the second
        // upload replaces the first.
        WriteFile(dir.filePath(QStringLiteral("second/p.jpg")), replacement);

        // Both clients change into /M/d, which does not exist before the first upload; the test
        // expects the server to make it on CWD. folder is the local source directory.
        auto upload = [&](const QString& folder, const QStringList& uploadNames) {
            if (client == QLatin1String("curl")) {
                QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--user"),
                                      kUser + QLatin1Char(':') + kPassword};
                if (active) {
                    arguments << QStringLiteral("-P") << QStringLiteral("127.0.0.1");
                }
                QStringList paths;
                for (const QString& name : uploadNames) {
                    paths.append(folder + QLatin1Char('/') + name);
                }
                // Several files go as curl's brace list against a URL ending in "/", so each keeps
                // its name. For example, src/p.jpeg and src/p.jpg give "{src/p.jpeg,src/p.jpg}". A
                // single path is passed bare.
                arguments << QStringLiteral("-T")
                          << (paths.size() == 1 ? paths.front()
                                                : QLatin1Char('{') + paths.join(QLatin1Char(',')) +
                                                      QLatin1Char('}'))
                          << QStringLiteral("ftp://127.0.0.1:%1/M/d/").arg(server.port());
                const ProcessResult result = Run(QStringLiteral("curl"), arguments);
                // QVERIFY2 and QCOMPARE inside the lambda return only from the lambda; the failure
                // is still recorded for the slot.
                QVERIFY2(result.exitCode == 0, qPrintable(result.out));
                return;
            }
            // The ftplib route is log-in, CWD, then one STOR per file, each expected to end with
            // 226 after the whole file has arrived.
            QJsonArray steps{Step(QStringLiteral("login")),
                             Step(QStringLiteral("cmd"), QStringLiteral("CWD /M/d"))};
            QStringList expected{QStringLiteral("230"), QStringLiteral("250")};
            for (const QString& name : uploadNames) {
                steps.append(Step(QStringLiteral("stor"), QStringLiteral("STOR ") + name,
                                  folder + QLatin1Char('/') + name));
                expected.append(QStringLiteral("226"));
            }
            QCOMPARE(Codes(Ftplib(server.port(), active, steps)), expected);
        };
        upload(source, names);
        // Trailing slash, so file names can be appended directly.
        const QString target = dir.filePath(QStringLiteral("PIC/M/d/"));
        QCOMPARE(ReadFile(target + QStringLiteral("p.png")), files[0].second);
        QCOMPARE(ReadFile(target + QStringLiteral("p.jpg")), files[1].second);
        QCOMPARE(ReadFile(target + QStringLiteral("P.JPEG")), files[2].second);
        QCOMPARE(ReadFile(target + QStringLiteral("q.jpeg.bak")), files[3].second);
        // The ".jpeg" name must not exist at all, and exactly four files are present, so nothing
        // was also kept under the original name.
        QVERIFY(!QFile::exists(target + QStringLiteral("p.jpeg")));
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), 4);

        // The second run uploads only p.jpg, from a separate folder, into the same target.
        upload(dir.filePath(QStringLiteral("second")), {QStringLiteral("p.jpg")});
        QCOMPARE(ReadFile(target + QStringLiteral("p.jpg")), replacement);
    }

    // APPE is a new store; STOU never touches an existing file.
    void appendAndUniqueStores() {
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        const QString target = dir.filePath(QStringLiteral("PIC/M/"));
        // a.jpg already holds longer contents. APPE is expected to replace them rather than add to
        // them, which leaves exactly "new".
        WriteFile(target + QStringLiteral("a.jpg"), "old contents");
        const QString local = dir.filePath(QStringLiteral("new.bin"));
        WriteFile(local, "new");
        const QStringList replies = Ftplib(
            server.port(), false,
            {Step(QStringLiteral("login")), Step(QStringLiteral("cmd"), QStringLiteral("CWD M")),
             Step(QStringLiteral("stor"), QStringLiteral("APPE a.jpg"), local),
             Step(QStringLiteral("stor"), QStringLiteral("STOU a.jpg"), local),
             Step(QStringLiteral("stor"), QStringLiteral("STOU a.jpg"), local)});
        // All three stores succeed. The first STOU on an existing name writes a.jpg.1 and the
        // second writes a.jpg.2, leaving a.jpg as APPE wrote it.
        QCOMPARE(Codes(replies),
                 (QStringList{QStringLiteral("230"), QStringLiteral("250"), QStringLiteral("226"),
                              QStringLiteral("226"), QStringLiteral("226")}));
        QCOMPARE(ReadFile(target + QStringLiteral("a.jpg")), QByteArray("new"));
        QCOMPARE(ReadFile(target + QStringLiteral("a.jpg.1")), QByteArray("new"));
        QCOMPARE(ReadFile(target + QStringLiteral("a.jpg.2")), QByteArray("new"));
    }

    // Nothing leaves the photo store: "..", absolute paths and links that lead out are refused
    // with 550 and nothing is written outside.
    void pathsOutsideTheStoreAreRefused_data() {
        // In each row the last command must fail with 550 and any earlier one must succeed with
        // 250, as the loop in the test builds the expectations.
        QTest::addColumn<QStringList>("commands");  // "CWD x" or "STOR x"
        QTest::newRow("cwd up") << QStringList{QStringLiteral("CWD ../..")};
        QTest::newRow("cwd up from inside")
            << QStringList{QStringLiteral("CWD /M"), QStringLiteral("CWD ../../outside")};
        QTest::newRow("cwd absolute up") << QStringList{QStringLiteral("CWD /../outside")};
        QTest::newRow("cdup at root") << QStringList{QStringLiteral("CDUP")};
        QTest::newRow("stor up") << QStringList{QStringLiteral("STOR ../../outside/x.jpg")};
        QTest::newRow("stor absolute up") << QStringList{QStringLiteral("STOR /../outside/x.jpg")};
        QTest::newRow("stor backslash up")
            << QStringList{QStringLiteral("STOR ..\\outside\\x.jpg")};
        QTest::newRow("stor absolute elsewhere")
            << QStringList{QStringLiteral("STOR /tmp/x.jpg")};  // inside PIC, no such folder
        // PIC/link points at the outside folder, so following it would leave the store.
        QTest::newRow("cwd through link") << QStringList{QStringLiteral("CWD /link/sub")};
        QTest::newRow("stor through link") << QStringList{QStringLiteral("STOR /link/x.jpg")};
        // PIC/M/victim.jpg is a link to a file outside; a store onto it must not write through the
        // link.
        QTest::newRow("stor onto file link")
            << QStringList{QStringLiteral("CWD /M"), QStringLiteral("STOR victim.jpg")};
    }
    void pathsOutsideTheStoreAreRefused() {
        QFETCH(QStringList, commands);
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        WriteFile(outside + QStringLiteral("/victim.jpg"), "keep me");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("PIC/M"))));
        // QFile::link makes symbolic links on Unix. Both links exist before the server gets any
        // command.
        QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("PIC/link"))));
        QVERIFY(QFile::link(outside + QStringLiteral("/victim.jpg"),
                            dir.filePath(QStringLiteral("PIC/M/victim.jpg"))));
        const QString local = dir.filePath(QStringLiteral("x.bin"));
        WriteFile(local, "payload");

        QJsonArray steps{Step(QStringLiteral("login"))};
        QStringList expected{QStringLiteral("230")};
        // Commands starting with STOR become upload steps carrying the local payload; the rest are
        // sent as plain commands. The expectations compare by text, so a row that repeated its
        // last command earlier would expect 550 there too.
        for (const QString& command : commands) {
            steps.append(command.startsWith(QStringLiteral("STOR"))
                             ? Step(QStringLiteral("stor"), command, local)
                             : Step(QStringLiteral("cmd"), command));
            expected.append(command == commands.back() ? QStringLiteral("550")
                                                       : QStringLiteral("250"));
        }
        QCOMPARE(Codes(Ftplib(server.port(), false, steps)), expected);
        // outside must still hold only victim.jpg with its old contents. Neither a PIC/tmp folder
        // nor a root-level /outside may have appeared.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("victim.jpg")});
        QCOMPARE(ReadFile(outside + QStringLiteral("/victim.jpg")), QByteArray("keep me"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("PIC/tmp"))));
        QVERIFY(!QFile::exists(QStringLiteral("/outside")));
    }

    // Active mode connects only back to the client's own address.
    void activeModeOnlyToTheClient() {
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        QTcpServer bystander;
        QVERIFY(bystander.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const quint16 port = bystander.serverPort();
        const QString local = dir.filePath(QStringLiteral("x.bin"));
        WriteFile(local, "payload");
        // PORT carries the port as two decimal bytes, high then low. For example, port 40000 gives
        // "156,64", since 156*256+64 = 40000.
        const QString portArgument =
            QStringLiteral("127,0,0,2,%1,%2").arg(port >> 8).arg(port & 0xff);
        // Passive mode, so ftplib sends no PORT of its own. Both commands naming the other address
        // get 501, as do a port 21 on the client's own address and a non-numeric field. The STOR
        // then has no data connection and gets 425.
        const QStringList replies =
            Ftplib(server.port(), false,
                   {Step(QStringLiteral("login")),
                    Step(QStringLiteral("cmd"), QStringLiteral("PORT ") + portArgument),
                    Step(QStringLiteral("cmd"), QStringLiteral("EPRT |1|127.0.0.2|%1|").arg(port)),
                    Step(QStringLiteral("cmd"), QStringLiteral("PORT 127,0,0,1,0,21")),
                    Step(QStringLiteral("cmd"), QStringLiteral("PORT 127,0,0,1,x,21")),
                    Step(QStringLiteral("cmd"), QStringLiteral("STOR x.jpg"))});
        QCOMPARE(Codes(replies), (QStringList{QStringLiteral("230"), QStringLiteral("501"),
                                              QStringLiteral("501"), QStringLiteral("501"),
                                              QStringLiteral("501"), QStringLiteral("425")}));
        // Nothing may have connected to the listener within 300 ms, and no file was created.
        QVERIFY(!bystander.waitForNewConnection(300));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("PIC/x.jpg"))));
    }

    // What no client of ours sends: commands not offered, garbage, long lines; every reply ends
    // in CR LF.
    void repliesToOtherCommands() {
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        RawClient raw(server.port());
        QCOMPARE(raw.line().left(4), QByteArray("220 "));
        struct Case {
            QByteArray command;
            QByteArray code;
        };
        // Before log-in, commands needing an account get 530, unknown words and an empty line get
        // 500, and PASS without USER gets 503. SYST and NOOP are answered.
        const QList<Case> beforeLogin{{"LIST", "530"},   {"CWD /M", "530"}, {"STOR x", "530"},
                                      {"HELLO", "500"},  {"SYST", "215"},   {"NOOP", "200"},
                                      {"PASS x", "503"}, {"", "500"}};
        // After log-in, commands not offered get 502. Unknown or malformed verbs, including
        // "STOR1", which merely starts with a known verb, get 500. Verbs match regardless of case
        // ("type a"), and a bare CWD gets 501. STOR gets 425 for lack of a data connection. A CWD
        // to a new folder whose name has a space and non-ASCII text is accepted.
        const QList<Case> afterLogin{
            {"LIST", "502"},           {"NLST", "502"},    {"RETR x.jpg", "502"},
            {"DELE x.jpg", "502"},     {"RNFR x", "502"},  {"RMD M", "502"},
            {"SIZE x", "502"},         {"MKD M", "502"},   {"XYZZY", "500"},
            {"\x01\x02\xff", "500"},   {"STOR1 x", "500"}, {"TYPE I", "200"},
            {"TYPE E", "504"},         {"type a", "200"},  {"STOR x.jpg", "425"},
            {"OPTS UTF8 ON", "200"},   {"PWD", "257"},     {"CWD", "501"},
            {"CWD /新 文件夹", "250"}, {"XPWD", "257"},    {"CDUP", "250"},
            {"PASS again", "503"}};
        for (const Case& c : beforeLogin) {
            const QByteArray reply = raw.command(c.command);
            // Each reply must be one line: code, space, and a CR LF ending. The failure message
            // shows the command and the reply.
            QVERIFY2(reply.startsWith(QByteArray(c.code + ' ')) && reply.endsWith("\r\n"),
                     QByteArray(c.command + " -> " + reply).constData());
        }
        QCOMPARE(raw.command("USER user1").left(3), QByteArray("331"));
        QCOMPARE(raw.command("PASS tormel58").left(3), QByteArray("230"));
        for (const Case& c : afterLogin) {
            const QByteArray reply = raw.command(c.command);
            QVERIFY2(reply.startsWith(QByteArray(c.code + ' ')) && reply.endsWith("\r\n"),
                     QByteArray(c.command + " -> " + reply).constData());
        }
        // The CWD above made the folder on disk under the photo root.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("PIC/新 文件夹"))).isDir());
        // FEAT is one multi-line reply.
        raw.send("FEAT\r\n");
        QByteArray feat;
        // Collects lines until the closing "211 " line, or until a read times out. Each line must
        // end in CR LF, and the whole must start with "211-" and list EPSV.
        for (QByteArray line = raw.line(); !line.isEmpty(); line = raw.line()) {
            QVERIFY(line.endsWith("\r\n"));
            feat += line;
            if (line.startsWith("211 ")) {
                break;
            }
        }
        QVERIFY2(feat.startsWith("211-") && feat.contains(" EPSV\r\n"), feat.constData());
        // A line far beyond any command is refused, memory does not follow it, and the
        // connection goes on.
        raw.send(QByteArray(200 * 1024, 'A'));
        raw.send("\r\nNOOP\r\n");
        QCOMPARE(raw.line().left(4), QByteArray("500 "));
        QCOMPARE(raw.line().left(4), QByteArray("200 "));
        // QUIT gets 221, and the server closes the connection itself.
        QCOMPARE(raw.command("QUIT").left(4), QByteArray("221 "));
        QVERIFY(raw.closedByServer(5000));
    }

    void idleConnectionTimesOut() {
        test::TempDataDir dir;
        FtpServerConfig config;
        // Only the idle time-out is shortened. After USER the client sends nothing more, so the
        // 421 must come within 10 s and the close follows.
        config.idleTimeoutMs = 300;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        RawClient raw(server.port());
        QCOMPARE(raw.line().left(4), QByteArray("220 "));
        QCOMPARE(raw.command("USER user1").left(4), QByteArray("331 "));
        QCOMPARE(raw.line(10000).left(4), QByteArray("421 "));
        QVERIFY(raw.closedByServer(5000));
    }

    void connectionsAreBounded() {
        test::TempDataDir dir;
        FtpServerConfig config;
        // With two places, the third connection is answered with 421 instead of a greeting and is
        // then closed.
        config.maxConnections = 2;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        // Held in a unique_ptr so it can be destroyed mid-test, freeing its place.
        auto first = std::make_unique<RawClient>(server.port());
        RawClient second(server.port());
        QCOMPARE(first->line().left(4), QByteArray("220 "));
        QCOMPARE(second.line().left(4), QByteArray("220 "));
        RawClient third(server.port());
        QCOMPARE(third.line().left(4), QByteArray("421 "));
        QVERIFY(third.closedByServer(5000));
        // A freed place is taken again.
        QCOMPARE(first->command("QUIT").left(4), QByteArray("221 "));
        QVERIFY(first->closedByServer(5000));
        first.reset();
        // The server may see the first one's end a moment after the client does.
        QByteArray greeting;
        // Tries a fresh connection up to 50 times, the first at once and the rest 50 ms apart,
        // until one is greeted with 220. Each refused RawClient is destroyed at the end of its
        // loop pass, so it does not hold a place itself.
        for (int attempt = 0; attempt < 50 && !greeting.startsWith("220 "); ++attempt) {
            QTest::qWait(attempt == 0 ? 0 : 50);
            RawClient next(server.port());
            greeting = next.line();
        }
        QCOMPARE(greeting.left(4), QByteArray("220 "));
    }

    // A failed log-in is answered late, holding only its own connection; the third failure
    // ends the connection.
    void failedLoginsAreSlowedAndLimited() {
        test::TempDataDir dir;
        FtpServerConfig config;
        // Each refusal is held back by at least 1500 ms, and the third failure on a connection
        // ends it.
        config.loginDelayMs = 1500;
        config.maxLoginFailures = 3;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        RawClient guesser(server.port());
        QCOMPARE(guesser.line().left(4), QByteArray("220 "));
        // The guesser sends a wrong password without waiting for the reply. Meanwhile a second
        // connection logs in at once, which shows the delay holds only the guesser's connection.
        guesser.command("USER user1");
        guesser.send("PASS guess1\r\n");
        RawClient terminal(server.port());
        QCOMPARE(terminal.greetAndLogIn(), kLoggedIn);
        // The guesser still waits for its answer.
        QCOMPARE(guesser.socket().bytesAvailable(), 0);
        // The first refusal must come within 10 s. The next two follow on the same connection; the
        // third is given 15 s, since delays grow with each failure from this address.
        QCOMPARE(guesser.line(10000).left(4), QByteArray("530 "));
        QCOMPARE(guesser.command("USER user1").left(4), QByteArray("331 "));
        QCOMPARE(guesser.command("PASS guess2").left(4), QByteArray("530 "));
        QCOMPARE(guesser.command("USER user1").left(4), QByteArray("331 "));
        guesser.send("PASS guess3\r\n");
        QCOMPARE(guesser.line(15000).left(4), QByteArray("530 "));
        // After the third failure a 530 and then a 421 arrive, and the server closes.
        QCOMPARE(guesser.line().left(4), QByteArray("421 "));
        QVERIFY(guesser.closedByServer(5000));
        // Four log-in attempts in all, three by the guesser and one by the second connection, each
        // add one status line.
        QCOMPARE(server.statuses().count(QStringLiteral("user1上传图片...")), 4);
    }

    void printableUserName_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("shown");
        // Each row pairs a raw user name with the text expected on the status line.
        const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
        QTest::newRow("plain") << u("user1") << u("user1");
        QTest::newRow("chinese and spaces") << u("站 一号") << u("站 一号");
        // ESC, CR and LF each become "?"; the bracket text after the escape stays.
        QTest::newRow("escape and return") << u("\x1b[2J\rX\n") << u("?[2J?X?");
        // Tab, NUL and DEL become "?". QChar(0) is added separately, since a C string would end at
        // the NUL.
        QTest::newRow("tab nul del") << u("a\tb") + QChar(0) + u("c\x7f") << u("a?b?c?");
        // The C1 controls U+0085 and U+009B are replaced like C0 controls.
        QTest::newRow("c1 controls") << u("\u0085x\u009b1m") << u("?x?1m");
        // A right-to-left override, a zero-width space, a byte order mark and an isolate mark each
        // become "?".
        QTest::newRow("format characters") << u("a\u202eb\u200bc\ufeffd\u2066") << u("a?b?c?d?");
        QTest::newRow("line separators") << u("a\u2028b\u2029") << u("a?b?");
        QTest::newRow("private use") << u("\ue000") << u("?");
        // An unpaired high surrogate becomes U+FFFD, not "?".
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + u("z") << u("\ufffdz");
        // Names longer than 64 characters are cut to 64.
        QTest::newRow("long") << QString(100, QLatin1Char('x')) << QString(64, QLatin1Char('x'));
        // A character outside the basic plane is one character and is never cut in half.
        QTest::newRow("long, wide last") << QString(63, QLatin1Char('x')) + u("\U0001F600yy")
                                         << QString(63, QLatin1Char('x')) + u("\U0001F600");
    }
    void printableUserName() {
        QFETCH(QString, user);
        QFETCH(QString, shown);
        QCOMPARE(link::PrintableUserName(user), shown);
    }

    // Whatever a client sends as its user name, the status line gets printable text of bounded
    // length: no escape sequences, carriage returns or direction marks reach a terminal or log.
    void userNameReachesTheStatusLinePrintable() {
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        RawClient raw(server.port());
        QCOMPARE(raw.line().left(4), QByteArray("220 "));
        // Three user names on one connection. The first has colour escapes and a CR. The second is
        // raw UTF-8 for a C1 control and a direction override. The third is 300 bytes long.
        const QList<QByteArray> users{"\x1b[31mEVIL\x1b[0m\rFAKE",
                                      "a\xc2\x9b"
                                      "2Jb\xe2\x80\xaeZ",
                                      QByteArray(300, 'u')};
        for (const QByteArray& user : users) {
            QCOMPARE(raw.command("USER " + user).left(4), QByteArray("331 "));
            QCOMPARE(raw.command("PASS wrong").left(4), QByteArray("530 "));
        }
        const QString suffix = QStringLiteral("上传图片...");
        // Statuses are appended in the server's thread and may lag the replies, so the count is
        // polled.
        QTRY_COMPARE(server.statuses().size(), 3);
        // Each unprintable character becomes a single "?", and the 300 u are cut to 64.
        QCOMPARE(server.statuses()[0], QStringLiteral("?[31mEVIL?[0m?FAKE") + suffix);
        QCOMPARE(server.statuses()[1], QStringLiteral("a?2Jb?Z") + suffix);
        QCOMPARE(server.statuses()[2], QString(64, QLatin1Char('u')) + suffix);
    }

    // A connection that has not logged in gets a short time, however busy it keeps itself; a
    // logged-in one keeps the long idle time-out.
    void connectionsNotLoggedInEndSoon() {
        test::TempDataDir dir;
        FtpServerConfig config;
        config.idleTimeoutMs = 60000;
        // The log-in time-out is far shorter than the idle one, so the two can be told apart
        // within the test.
        config.loginTimeoutMs = 500;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        RawClient loggedIn(server.port());
        QCOMPARE(loggedIn.greetAndLogIn(), kLoggedIn);
        RawClient squatter(server.port());
        QCOMPARE(squatter.line().left(4), QByteArray("220 "));
        QByteArray reply;
        QElapsedTimer timer;
        timer.start();
        // The squatter keeps sending NOOP, which would reset an idle timer, yet its 421 must still
        // come within 10 s. The logged-in connection, idle all along, still answers after that.
        while (timer.elapsed() < 10000 && !reply.startsWith("421 ")) {
            squatter.send("NOOP\r\n");
            reply = squatter.line();
        }
        QVERIFY2(reply.startsWith("421 "), reply.constData());
        QVERIFY(squatter.closedByServer(5000));
        QCOMPARE(loggedIn.command("NOOP").left(4), QByteArray("200 "));
    }

    // Failed log-ins from one address are answered one after another with growing delays, across
    // connections; the right password from that address is answered at once meanwhile.
    void failedLoginsAreSlowedPerAddress() {
        test::TempDataDir dir;
        FtpServerConfig config;
        config.loginDelayMs = 400;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        std::vector<std::unique_ptr<RawClient>> guessers;
        for (int i = 0; i < 4; ++i) {
            guessers.push_back(std::make_unique<RawClient>(server.port()));
            QCOMPARE(guessers.back()->line().left(4), QByteArray("220 "));
            QCOMPARE(guessers.back()->command("USER user1").left(4), QByteArray("331 "));
        }
        QElapsedTimer timer;
        timer.start();
        for (const auto& guesser : guessers) {
            guesser->send("PASS guess\r\n");
        }
        RawClient terminal(server.port());
        // The right password from the same address is answered at once while four refusals are
        // pending, and none of those has been sent yet.
        QCOMPARE(terminal.greetAndLogIn(), kLoggedIn);
        for (const auto& guesser : guessers) {
            QCOMPARE(guesser->socket().bytesAvailable(), 0);
        }
        // The k-th failure waits for the one before it and then k steps of its own.
        QList<qint64> answered;
        // Waits on each connection in turn, for up to 30 s, recording elapsed time. The times are
        // sorted because refusals may reach connections in any order.
        for (const auto& guesser : guessers) {
            QCOMPARE(guesser->line(30000).left(4), QByteArray("530 "));
            answered.append(timer.elapsed());
        }
        std::sort(answered.begin(), answered.end());
        qint64 earliest = 0;
        // A cumulative lower bound. With 400 ms steps, the k-th refusal comes no sooner than
        // 400*(1+...+k): 400, 1200, 2400 and 4000 ms, less 50 ms of slack.
        for (int k = 1; k <= answered.size(); ++k) {
            earliest += k * config.loginDelayMs;
            QVERIFY2(answered[k - 1] >= earliest - 50,
                     qPrintable(QStringLiteral("%1: %2 ms").arg(k).arg(answered[k - 1])));
        }
    }

    // Each failure of an address waits for the address's previous refusal, then one step per
    // recent failure (up to a limit); a quiet minute starts the count again.
    void loginThrottleCountsPerAddress() {
        // A step of 100 ms and a quiet window of 60000 ms.
        link::FtpLoginThrottle throttle(100, 60000);
        struct Step {
            const char* peer;
            qint64 nowMs;
            qint64 delayMs;
        };
        const QList<Step> steps{
            {"10.0.0.1", 0, 100},
            {"10.0.0.1", 0, 300},  // after the first refusal (100), two steps
            {"10.0.0.2", 0, 100},  // another address has its own count
            {"10.0.0.1", 1000, 300},
            {"::ffff:10.0.0.1", 1000, 700},  // the same address, mapped: 1300 + 4 steps
            {"2001:db8::1", 2000, 100},
            {"2001:db8::ffff", 2000, 300},  // the same /64
            {"2001:db8:0:1::1", 2000, 100},
            {"10.0.0.2", 50000, 200},  // 50 s after its last failure: not yet quiet
            {"10.0.0.1", 61000, 100},  // a quiet minute after its last failure
        };
        for (const Step& step : steps) {
            QCOMPARE(
                throttle.failureDelayMs(QHostAddress(QString::fromLatin1(step.peer)), step.nowMs),
                step.delayMs);
        }
        // Many at once: the step stops growing and no refusal waits beyond the limit.
        const QHostAddress busy(QStringLiteral("10.0.0.3"));
        qint64 delay = 0;
        for (int i = 0; i < 80; ++i) {
            delay = throttle.failureDelayMs(busy, 70000);
            QVERIFY(delay <= 100 * link::FtpLoginThrottle::kMaxWaitSteps);
        }
        QCOMPARE(delay, 100 * link::FtpLoginThrottle::kMaxWaitSteps);
        // Memory stays bounded however many addresses fail; a recent one is remembered.
        for (quint32 i = 0; i < 2 * link::FtpLoginThrottle::kMaxAddresses; ++i) {
            throttle.failureDelayMs(QHostAddress(0x0b000000 + i), 80000 + i);
        }
        QVERIFY(throttle.addressCount() <= link::FtpLoginThrottle::kMaxAddresses);
        const quint32 last = 0x0b000000 + 2 * link::FtpLoginThrottle::kMaxAddresses - 1;
        // The address that failed last is still remembered: its next failure counts as the second
        // and waits two steps, 200.
        QCOMPARE(throttle.failureDelayMs(QHostAddress(last), 90000), 200);
    }

    // A store whose data connection never comes, or cannot be made, leaves an existing photo as
    // it was.
    void storeWithoutDataKeepsTheExistingFile_data() {
        QTest::addColumn<bool>("active");
        QTest::newRow("passive, never connected") << false;
        QTest::newRow("active, refused") << true;
    }
    void storeWithoutDataKeepsTheExistingFile() {
        QFETCH(bool, active);
        test::TempDataDir dir;
        FtpServerConfig config;
        // A data connection that does not come within 300 ms ends the store.
        config.dataConnectTimeoutMs = 300;
        RunningServer server(dir.path(), config);
        QVERIFY(server.started());
        const QString file = dir.filePath(QStringLiteral("PIC/M/keep.jpg"));
        WriteFile(file, "the photo");
        RawClient raw(server.port());
        QCOMPARE(raw.greetAndLogIn(), kLoggedIn);
        QCOMPARE(raw.command("CWD /M").left(3), QByteArray("250"));
        if (active) {
            QTcpServer closed;  // a port of ours that nobody listens on any more
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            // Closing frees the port, so EPRT naming it is accepted with 200 but the later connect
            // is refused.
            closed.close();
            QCOMPARE(raw.command("EPRT |1|127.0.0.1|" + QByteArray::number(port) + '|').left(3),
                     QByteArray("200"));
        } else {
            // EPSV opens a passive port that the client never connects to.
            QCOMPARE(raw.command("EPSV").left(3), QByteArray("229"));
        }
        // 150 comes before any data connection exists. The existing photo must be intact both
        // right after 150 and after the final 425, so it is not truncated before data arrives.
        QCOMPARE(raw.command("STOR keep.jpg").left(3), QByteArray("150"));
        QCOMPARE(ReadFile(file), QByteArray("the photo"));
        QCOMPARE(raw.line(10000).left(3), QByteArray("425"));
        QCOMPARE(ReadFile(file), QByteArray("the photo"));
    }

    // Data reaches the file as it arrives; a transfer cut off leaves what came.
    void brokenTransferLeavesThePartialFile() {
        test::TempDataDir dir;
        RunningServer server(dir.path());
        QVERIFY(server.started());
        RawClient raw(server.port());
        QCOMPARE(raw.greetAndLogIn(), kLoggedIn);
        QCOMPARE(raw.command("CWD /M").left(3), QByteArray("250"));
        const QByteArray pasv = raw.command("EPSV");
        QVERIFY2(pasv.startsWith("229 "), pasv.constData());
        // The EPSV reply holds the port as "(|||port|)". The digits between "(|||" and the next
        // "|" are parsed, so "(|||40123|)" gives 40123.
        const qsizetype open = pasv.indexOf("(|||");
        const quint16 dataPort =
            quint16(pasv.mid(open + 4, pasv.indexOf('|', open + 4) - open - 4).toUInt());
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, dataPort);
        QVERIFY(data.waitForConnected(5000));
        // The data connection is already open when STOR arrives; the ".jpeg" name is stored as
        // ".png".
        QCOMPARE(raw.command("STOR part.jpeg").left(3), QByteArray("150"));
        const QByteArray first = RandomBytes(100 * 1024);
        data.write(first);
        QVERIFY(data.waitForBytesWritten(5000));
        const QString file = dir.filePath(QStringLiteral("PIC/M/part.png"));
        // Waits until the whole first chunk is on disk while the transfer is still open, which
        // shows data is written as it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(first.size()), 10000);
        raw.socket().abort();  // the client is gone in the middle of the file
        // Once the control connection is aborted, the server is expected to close the data
        // connection too. The partial file then keeps exactly what was sent.
        QTRY_COMPARE_WITH_TIMEOUT(data.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(ReadFile(file), first);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(FtpUploadServerTest)
#include "FtpUploadServerTest.moc"
