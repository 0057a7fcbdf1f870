// `tripstation serve` as installers run it, driven by the terminal simulator: the conversation,
// a load of many terminals, and a crash in the middle of ingest.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <csignal>

#include "db/Database.h"
#include "db/StationSchema.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Path to the terminal simulator in the source tree, fixed at compile time by joining string
// literals. It is run as a script through /usr/bin/python3, not executed directly.
const QString kSimulator = QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim");

// Collected outcome of one simulator run. summary stays empty unless some output line was a JSON
// object holding "sent", so checks on its fields then read 0.
struct SimResult {
    int exitCode = -1;
    QJsonObject summary;
    QString output;
};

// Runs the simulator with the given subcommand and arguments and waits up to timeoutMs, two
// minutes by default. Stdout and stderr are joined so that a failing check can print everything
// the simulator said. Each line is then tried as JSON: non-JSON lines are skipped, and the last
// object carrying "sent" becomes the summary.
SimResult RunSimulator(const QStringList& arguments, int timeoutMs = 120000) {
    QProcess sim;
    sim.start(QStringLiteral("/usr/bin/python3"), QStringList{kSimulator} + arguments);
    sim.waitForFinished(timeoutMs);
    SimResult result;
    // A crash is reported as -1, so a check for exit code 0 fails instead of reading a meaningless
    // code.
    result.exitCode = sim.exitStatus() == QProcess::NormalExit ? sim.exitCode() : -1;
    result.output = QString::fromUtf8(sim.readAllStandardOutput() + sim.readAllStandardError());
    // Lines are split as bytes because QJsonDocument::fromJson takes a QByteArray.
    const QList<QByteArray> lines = result.output.toUtf8().split('\n');
    for (const QByteArray& line : lines) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject() && doc.object().contains(QStringLiteral("sent"))) {
            result.summary = doc.object();
        }
    }
    return result;
}

}  // namespace

class ServeProcessTest : public QObject {
    Q_OBJECT

private:
    // Replaced by prepareDataFolder at the start of each test, so every test works in its own
    // folder.
    std::unique_ptr<test::TempDataDir> m_dir;
    // Free port written into the settings as ServerPort. station() hands the same port to the
    // simulator.
    quint16 m_port = 0;
    // Status file of the latest start. statusLines() reads it.
    QString m_statusFile;
    // Numbers the status files, so a restart within one test writes serve-2.log and does not reuse
    // the first start's file.
    int m_starts = 0;

    // Builds a fresh data folder: settings with free server and FTP ports, and a freshly created
    // station database. withTerminal registers machine SIM000000001 at address 1, which the login
    // check expects to be answered OK.
    void prepareDataFolder(bool withTerminal) {
        m_dir = std::make_unique<test::TempDataDir>();
        m_port = test::FreePort();
        QVERIFY(m_dir->writeSettings(QStringLiteral("[Net]\nServerPort=%1\nFtpPort=%2\n")
                                         .arg(m_port)
                                         .arg(test::FreePort())));
        auto database = test::OpenFreshStation(m_dir->databasePath());
        if (withTerminal) {
            database->execute(
                QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                {QStringLiteral("SIM000000001"), QStringLiteral("一号门"), 1});
        }
    }

    // Starts serve and waits until its servers listen. Its status lines go to a file: one line
    // per record would fill a pipe that nobody reads while the simulator runs.
    void startServe(QProcess& serve, const QProcessEnvironment& env = {}) {
        // Pre-increment, so the first start of a test writes serve-1.log.
        m_statusFile = m_dir->filePath(QStringLiteral("serve-%1.log").arg(++m_starts));
        // A default-constructed environment is empty, meaning the caller gave none, so the system
        // environment is passed. wrongPasswordEndsWithTheEngineText passes its own to carry the
        // database password.
        QVERIFY(test::StartServe(serve, m_dir->path(), m_statusFile,
                                 env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env));
    }

    // Empty when the file cannot be opened, so contains() checks then fail.
    QByteArray statusLines() const {
        QFile file(m_statusFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Queries through the sqlite3 tool in a separate process. Output that is not a number reads as
    // 0.
    int countRows(const QString& sql) {
        return test::RunSqlite3(m_dir->databasePath(), sql).toInt();
    }

    // Host and port arguments that every simulator subcommand shares.
    QStringList station() const {
        return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QString::number(m_port)};
    }

private slots:
    void conversationWithOneTerminal() {
        prepareDataFolder(true);
        QProcess serve;
        startServe(serve);
        // A registered terminal logs in and learns so; an unknown one is told it is not found.
        SimResult login =
            RunSimulator(QStringList{QStringLiteral("login")} + station() +
                         QStringList{QStringLiteral("--machine"), QStringLiteral("SIM000000001"),
                                     QStringLiteral("--expect"), QStringLiteral("OK")});
        // The simulator's output is shown only when the check fails.
        QVERIFY2(login.exitCode == 0, qPrintable(login.output));
        // Unknown machine, sent over UDP, must be answered NOTFOUND.
        login =
            RunSimulator(QStringList{QStringLiteral("login")} + station() +
                         QStringList{QStringLiteral("--machine"), QStringLiteral("XYZ000000009"),
                                     QStringLiteral("--expect"), QStringLiteral("NOTFOUND"),
                                     QStringLiteral("--transport"), QStringLiteral("udp")});
        QVERIFY2(login.exitCode == 0, qPrintable(login.output));
        // Records then duplicates, over both roads.
        for (const QString& transport : {QStringLiteral("tcp"), QStringLiteral("udp")}) {
            // Per transport, 5 records are stored and 3 resends come back as duplicates. The
            // prefix (TCP or UDP) keeps the two runs' machines apart, so both runs store 5. The
            // plate carries an apostrophe to exercise quoting.
            const SimResult push = RunSimulator(
                QStringList{QStringLiteral("push")} + station() +
                QStringList{QStringLiteral("--transport"), transport, QStringLiteral("--records"),
                            QStringLiteral("5"), QStringLiteral("--duplicates"),
                            QStringLiteral("3"), QStringLiteral("--machine-prefix"),
                            transport.toUpper(), QStringLiteral("--plate"),
                            QStringLiteral("京A'12345"), QStringLiteral("--json")});
            QVERIFY2(push.exitCode == 0, qPrintable(push.output));
            QCOMPARE(push.summary.value(QStringLiteral("stored")).toInt(), 5);
            QCOMPARE(push.summary.value(QStringLiteral("duplicates")).toInt(), 3);
        }
        // 5 stored per transport × 2 transports = 10 rows. Duplicates add none.
        QCOMPARE(countRows(QStringLiteral("SELECT count(*) FROM IoData")), 10);
        // In SQL the quote is doubled: '京A''12345' matches the stored 京A'12345, so all 10 rows
        // must keep the plate unaltered.
        QCOMPARE(countRows(QStringLiteral("SELECT count(*) FROM IoData WHERE PlateNo = "
                                          "'京A''12345'")),
                 10);
        // A new card gets no answer; an unknown command comes back; two lines, two answers.
        SimResult card =
            RunSimulator(QStringList{QStringLiteral("newcard")} + station() +
                         QStringList{QStringLiteral("--card"), QStringLiteral("C0FFEE01"),
                                     QStringLiteral("--plate"), QStringLiteral("京Z1")});
        QVERIFY2(card.exitCode == 0, qPrintable(card.output));
        // newcard gets no answer, so the row may land after the simulator has exited. QTRY polls
        // until the count is 1 or the timeout passes.
        QTRY_COMPARE(countRows(QStringLiteral("SELECT count(*) FROM CardInfo WHERE CardID = "
                                              "'C0FFEE01'")),
                     1);
        // The JSON value contains an escaped quote. The message is sent on two lines, and each
        // line must get its own answer echoing CMD=Hello.
        const SimResult echo = RunSimulator(
            QStringList{QStringLiteral("send")} + station() +
            QStringList{
                QStringLiteral("--json"),
                QStringLiteral("{\"Src\":\"SIM000000001\",\"CMD\":\"Hello\",\"v\":\"引号\\\"\"}"),
                QStringLiteral("--lines"), QStringLiteral("2"), QStringLiteral("--expect-answers"),
                QStringLiteral("2"), QStringLiteral("--expect"), QStringLiteral("CMD=Hello")});
        QVERIFY2(echo.exitCode == 0, qPrintable(echo.output));
        // terminate() sends SIGTERM. Exit code 0 plus the shutdown line in the status file show an
        // orderly shutdown, not a kill.
        serve.terminate();
        QVERIFY(serve.waitForFinished(10000));
        QCOMPARE(serve.exitCode(), 0);
        QVERIFY(statusLines().contains("服务已关闭！"));
    }

    void secondServeAndTakenPort() {
        prepareDataFolder(false);
        QProcess serve;
        startServe(serve);
        // The same data folder: the rule of one station per folder.
        QProcess second;
        // A second serve on the same folder must exit with 1 and say "already runs" on stderr,
        // without waiting for a port.
        second.start(QStringLiteral(STATION_EXECUTABLE),
                     {QStringLiteral("serve"), QStringLiteral("--data-dir"), m_dir->path()});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 1);  // it did not start
        QVERIFY(QString::fromLocal8Bit(second.readAllStandardError())
                    .contains(QStringLiteral("already runs")));
        // Another folder on the same port: the port is taken.
        test::TempDataDir other;
        // The copied settings carry the first station's ServerPort, so the third serve collides
        // only on the port. Its message is checked on stdout, not stderr.
        QFile::copy(m_dir->filePath(QStringLiteral("tripstation.ini")),
                    other.filePath(QStringLiteral("tripstation.ini")));
        QProcess third;
        third.start(QStringLiteral(STATION_EXECUTABLE),
                    {QStringLiteral("serve"), QStringLiteral("--data-dir"), other.path()});
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 1);
        QVERIFY(third.readAllStandardOutput().contains("通讯端口被占用！"));
        // The first serve is still running here, which is what made both later starts fail.
        serve.terminate();
        QVERIFY(serve.waitForFinished(10000));
    }

    void wrongPasswordEndsWithTheEngineText() {
        prepareDataFolder(false);
        {
            // Sets the password "right" on the fresh database. The block closes the database
            // before serve opens it.
            auto database =
                db::Database::Open(m_dir->databasePath(), QString(), db::OpenMode::Exclusive);
            database->changePassword(QStringLiteral("right"));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The database password reaches serve through TRIPSTATION_DB_PASSWORD.
        env.insert(QStringLiteral("TRIPSTATION_DB_PASSWORD"), QStringLiteral("wrong"));
        QProcess serve;
        serve.setProcessEnvironment(env);
        serve.start(QStringLiteral(STATION_EXECUTABLE),
                    {QStringLiteral("serve"), QStringLiteral("--data-dir"), m_dir->path()});
        QVERIFY(serve.waitForFinished(10000));
        QCOMPARE(serve.exitCode(), 1);
        // The database engine's own error text must reach stderr.
        QVERIFY(serve.readAllStandardError().contains("file is encrypted or is not a database"));
        // Same environment with the right password. startServe only returns once the servers
        // listen, and terminate() must then give exit code 0.
        env.insert(QStringLiteral("TRIPSTATION_DB_PASSWORD"), QStringLiteral("right"));
        QProcess rightOne;
        startServe(rightOne, env);
        rightOne.terminate();
        QVERIFY(rightOne.waitForFinished(10000));
        QCOMPARE(rightOne.exitCode(), 0);
    }

    // 200 terminals at once, duplicates mixed in: exactly the distinct records are kept and
    // every answer matches its record.
    void manyTerminalsAtOnce() {
        prepareDataFolder(false);
        QProcess serve;
        startServe(serve);
        // 200 terminals × 200 records = 40000 stored, and 200 × 20 duplicates = 4000. The test
        // waits up to 600000 ms, well beyond the two-minute default.
        const SimResult push =
            RunSimulator(QStringList{QStringLiteral("push")} + station() +
                             QStringList{QStringLiteral("--terminals"), QStringLiteral("200"),
                                         QStringLiteral("--records"), QStringLiteral("200"),
                                         QStringLiteral("--duplicates"), QStringLiteral("20"),
                                         QStringLiteral("--login"), QStringLiteral("--timeout"),
                                         QStringLiteral("60"), QStringLiteral("--json")},
                         600000);
        // Output is cut to 2000 characters so a failure with this many terminals stays readable.
        QVERIFY2(push.exitCode == 0, qPrintable(push.output.left(2000)));
        QCOMPARE(push.summary.value(QStringLiteral("stored")).toInt(), 40000);
        QCOMPARE(push.summary.value(QStringLiteral("duplicates")).toInt(), 4000);
        // Zero mismatches means every answer matched the record it was for.
        QCOMPARE(push.summary.value(QStringLiteral("mismatch_count")).toInt(), 0);
        // Serve is stopped first, so the rows are counted after it has closed the database.
        serve.terminate();
        QVERIFY(serve.waitForFinished(30000));
        QCOMPARE(countRows(QStringLiteral("SELECT count(*) FROM IoData")), 40000);
        // The distinct CardID/IoDate pairs equal the row count, so no record is stored twice.
        QCOMPARE(countRows(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT CardID, IoDate "
                                          "FROM IoData)")),
                 40000);
    }

    // A record answered as stored survives the station being killed right after.
    void killedDuringIngestLosesNoAnsweredRecord() {
        prepareDataFolder(false);
        QProcess serve;
        startServe(serve);
        // The simulator writes one JSON line per answer here. The test reads it both while the run
        // goes on and after the kill.
        const QString log = m_dir->filePath(QStringLiteral("answers.jsonl"));
        QProcess sim;
        // Started directly rather than through RunSimulator, so the test can kill serve while
        // records still stream.
        sim.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{kSimulator, QStringLiteral("push")} + station() +
                      QStringList{QStringLiteral("--terminals"), QStringLiteral("20"),
                                  QStringLiteral("--records"), QStringLiteral("2000"),
                                  QStringLiteral("--timeout"), QStringLiteral("3"),
                                  QStringLiteral("--answers-log"), log});
        QVERIFY(sim.waitForStarted());
        // Kill once a good part of the records is in, while the rest still streams.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 200 * 80, 60000);
        ::kill(pid_t(serve.processId()), SIGKILL);
        QVERIFY(serve.waitForFinished(5000));
        // The simulator's outcome is not checked. Records left unanswered by the kill are
        // expected.
        sim.waitForFinished(120000);

        QFile answers(log);
        QVERIFY(answers.open(QIODevice::ReadOnly));
        QSet<QString> answeredStored;
        while (!answers.atEnd()) {
            // Keys each record answered with Result 1 as CardID|IoDate, the same form the SQL
            // below builds.
            const QJsonObject line = QJsonDocument::fromJson(answers.readLine()).object();
            if (line.value(QStringLiteral("Result")).toInt() == 1) {
                answeredStored.insert(line.value(QStringLiteral("CardID")).toString() +
                                      QLatin1Char('|') +
                                      line.value(QStringLiteral("IoDate")).toString());
            }
        }
        // More than 100 stored answers keeps the later comparison from passing on too few answers
        // to prove anything.
        QVERIFY(answeredStored.size() > 100);

        // After a restart the file is whole and holds every record answered as stored.
        QProcess restarted;
        // The restart opens the killed database once before sqlite3 checks it. integrity_check
        // must print exactly "ok".
        startServe(restarted);
        restarted.terminate();
        QVERIFY(restarted.waitForFinished(10000));
        QCOMPARE(test::RunSqlite3(m_dir->databasePath(), QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
        const QStringList stored =
            test::RunSqlite3(m_dir->databasePath(),
                             QStringLiteral("SELECT CardID || '|' || IoDate FROM IoData"))
                .split(QLatin1Char('\n'));
        const QSet<QString> storedSet(stored.begin(), stored.end());
        // lost = answered as stored minus actually stored. On failure, up to five lost keys are
        // printed.
        QSet<QString> lost = answeredStored;
        lost.subtract(storedSet);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.values()).mid(0, 5).join(' ')));
    }
};

QTEST_GUILESS_MAIN(ServeProcessTest)
#include "ServeProcessTest.moc"
