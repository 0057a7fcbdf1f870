// The program itself: command-line answers, the first start on an empty data folder, a second
// start while the first runs, and SIGTERM (also while the start waits in a box).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;
using station::test::KillOnExit;

namespace {

// True once a station on this folder answers later starts.
bool Answers(const QString& dataFolder) {
    // Connecting is the whole check: the server name comes from the data folder, so only a station
    // on this same folder can accept within 200 ms, and abort() drops the connection at once
    // instead of waiting for a clean disconnect.
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::ServerName(dataFolder));
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

// "name TYPE" per column, with " pk" for key columns, each prefixed with the table.
QStringList TableLayout(const QString& databasePath, const QString& table) {
    // On any failure it returns a one-entry list holding the reason. A QCOMPARE against the
    // expected layout then prints that reason instead of a bare empty list.
    bool ok = false;
    const QString out =
        test::RunSqlite3(databasePath, QStringLiteral("PRAGMA table_info(%1);").arg(table), &ok);
    if (!ok) {
        return {QStringLiteral("sqlite3 failed: ") + out};
    }
    QStringList columns;
    // Each non-empty output line describes one column in table order, so the result keeps the
    // table's own column order.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Index 1 is the name, 2 the declared type as written, 5 the key position. For example
        // "1|CardID|TEXT(8)|0||1" becomes "CardInfo.CardID TEXT(8) pk", and "0|ID|COUNTER|0||0"
        // becomes "CardInfo.ID COUNTER".
        const QStringList f = line.split(QLatin1Char('|'));  // cid|name|type|notnull|dflt|pk
        // A short line ends the whole list with a readable message rather than indexing past the
        // end of the fields.
        if (f.size() < 6) {
            return {QStringLiteral("unexpected line: ") + line};
        }
        columns << table + QLatin1Char('.') + f.at(1) + QLatin1Char(' ') + f.at(2) +
                       (f.at(5).toInt() > 0 ? QStringLiteral(" pk") : QString());
    }
    return columns;
}

// True once the process has its own SIGTERM handler (read from /proc).
bool CatchesSigterm(qint64 pid) {
    // An unreadable status file counts as not yet, for example when the process is already gone.
    // The caller's poll then ends on the process state instead.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // SigCgt is a hex mask of caught signals, with signal n at bit n-1. On Linux SIGTERM is
        // 15, so bit 14 (0x4000) must be set. mid(7) skips the seven characters of "SigCgt:".
        if (line.startsWith("SigCgt:")) {
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
    }
    return false;
}

// The offscreen platform with one screen scaled to 120 dpi: the start shows its scaling notice.
QProcessEnvironment ScaledScreenEnvironment(const test::TempDataDir& configFolder) {
    // The file goes into the caller's folder, which must outlive the started program because the
    // platform reads it at start. An empty environment means the write failed, and callers check
    // for that with isEmpty().
    QFile config(configFolder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly)) {
        return {};
    }
    // A logical DPI of 120 against a base of 96 is a 125 percent scaling, which makes the started
    // program stop in its scaling notice.
    config.write(R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 1280,
                    "height": 800, "logicalDpi": 120, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    // Only QT_QPA_PLATFORM is changed, so every other setting of the usual program environment
    // stays as it is.
    QProcessEnvironment scaled = test::ProgramEnvironment();
    scaled.insert(QStringLiteral("QT_QPA_PLATFORM"),
                  QStringLiteral("offscreen:configfile=") + config.fileName());
    return scaled;
}

// Builds the expected lists in the same "table.column" form that TableLayout returns, so whole
// lists compare with one QCOMPARE.
QStringList Prefixed(const QString& table, const QStringList& columns) {
    QStringList result;
    for (const QString& column : columns) {
        result << table + QLatin1Char('.') + column;
    }
    return result;
}

}  // namespace

class ProcessesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void startOnEmptyFolder();
    void secondStartDuringSetUp();
    void windowStartBesideServe();
    void terminationDuringStartUpNotice();
};

void ProcessesTest::initTestCase() {
    // Stops the whole run at once, naming the path, when the program under test is not built,
    // instead of failing each test on its own.
    QVERIFY2(QFileInfo(test::StationProgram()).isExecutable(), qPrintable(test::StationProgram()));
}

void ProcessesTest::answersWithoutWindow_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    // Row "unknown" expects exit code 1 with the bad option echoed on stderr. The other two rows
    // exit 0 and print to stdout.
    QTest::addColumn<QString>("printed");  // must appear on stdout (exit 0) or stderr

    QTest::newRow("--version") << "--version" << 0 << VersionText();
    QTest::newRow("--help") << "--help" << 0 << "--data-dir";
    QTest::newRow("unknown") << "--no-such-option" << 1 << "--no-such-option";
}

void ProcessesTest::answersWithoutWindow() {
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);

    const test::ProgramResult result = test::RunProgram({argument});
    const QString& out = result.out;
    const QString& err = result.err;
    QVERIFY2(result.status == exitCode, qPrintable(out + err));  // -1: crashed or hung
    const QString& channel = exitCode == 0 ? out : err;
    QVERIFY2(channel.contains(printed), qPrintable(out + err));
    if (argument == QLatin1String("--version")) {
        // The version text must equal the build's project version, and it must be the last
        // space-separated word of what --version prints.
        QCOMPARE(VersionText(), QStringLiteral(STATION_PROJECT_VERSION));
        QCOMPARE(out.trimmed().split(QLatin1Char(' ')).last(), VersionText());
    }
}

void ProcessesTest::startOnEmptyFolder() {
    test::TempDataDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path();
    // This is where the station keeps its database inside the data folder. Its appearance is the
    // first sign of progress the test waits for.
    const QString database = QDir(folder).filePath(QStringLiteral("tripstation.db"));
    // The folder must start empty so that the run really exercises creation from nothing.
    QVERIFY(QDir(folder).isEmpty());

    QProcess first;
    KillOnExit firstGuard{first};
    first.setProcessEnvironment(test::ProgramEnvironment());
    // The child's output goes straight to the test's own output, for reading in logs. It cannot be
    // read back here.
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    QVERIFY(first.waitForStarted(30000));

    // The poll also ends if the program exits. The Running check after it then turns an early
    // crash into a plain failure instead of a 30-second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(database) || first.state() == QProcess::NotRunning,
                             30000);
    QCOMPARE(first.state(), QProcess::Running);
    // Started: it answers later starts only after both start-up gates.
    QTRY_VERIFY_WITH_TIMEOUT(Answers(folder) || first.state() == QProcess::NotRunning, 30000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    KillOnExit secondGuard{second};
    second.setProcessEnvironment(test::ProgramEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    // The second start uses the same folder and must end within 2 s with exit code 0, while the
    // first keeps running.
    QVERIFY2(second.waitForFinished(2000), "a second start must end at once");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();  // SIGTERM
    // Exit code 0 with a normal exit shows the station handled SIGTERM and shut down, instead of
    // being killed by the signal. Answers turning false shows its local server is gone.
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!Answers(folder));

    QCOMPARE(TableLayout(database, QStringLiteral("CardInfo")),
             Prefixed(QStringLiteral("CardInfo"),
                      {"ID COUNTER", "CardID TEXT(8) pk", "PlateNo TEXT(16)", "Used YESNO",
                       "Driver TEXT(8)", "Tel TEXT(11)", "GroupName TEXT(16)"}));
    QCOMPARE(TableLayout(database, QStringLiteral("Config")),
             Prefixed(QStringLiteral("Config"),
                      {"ID INTEGER pk", "Machine TEXT(12)", "Name TEXT(64)", "Addr LONG",
                       "BrushBetween LONG", "Class1 TEXT(5)", "Class2 TEXT(5)", "Class3 TEXT(5)",
                       "IPAddr TEXT(16)", "Port LONG", "lstTime DATETIME", "Ver TEXT(5)",
                       "Used YESNO", "ShowC3 YESNO", "DisAddCard YESNO", "LEDText TEXT(128)"}));
    QCOMPARE(TableLayout(database, QStringLiteral("IoData")),
             Prefixed(QStringLiteral("IoData"),
                      {"ID COUNTER", "CardID TEXT(8)", "PlateNo TEXT(16)", "UserType TEXT(16)",
                       "IoDate DATETIME", "Addr LONG", "AddrName TEXT(32)", "IoState TEXT(10)",
                       "Machine TEXT(12)", "img1 TEXT(128)"}));
}

// The first start has passed both gates and holds the file, but still sets up: it waits in the
// display-scaling notice, the last step before its window shows. A second start finds it, asks
// for its window and ends; it never reaches the password prompt.
void ProcessesTest::secondStartDuringSetUp() {
    test::TempDataDir dir;
    const QString folder = dir.path();
    // screens.json lives here, so this folder must stay alive as long as the first process runs.
    test::TempDataDir screens;
    const QProcessEnvironment scaled = ScaledScreenEnvironment(screens);
    QVERIFY(!scaled.isEmpty());

    QProcess first;
    KillOnExit firstGuard{first};
    // Only the first start gets the scaled screen, so only it stops in the notice. The second gets
    // the plain environment.
    first.setProcessEnvironment(scaled);
    first.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    QVERIFY(first.waitForStarted(30000));
    // The lock file beside the database is the sign, awaited below, that the first start holds the
    // data file.
    const QString lock = QDir(folder).filePath(QStringLiteral("tripstation.db.lock"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock) || first.state() == QProcess::NotRunning,
                             30000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    KillOnExit secondGuard{second};
    second.setProcessEnvironment(test::ProgramEnvironment());
    second.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    // A timeout here means the second start sat in some prompt instead of handing over to the
    // first.
    QVERIFY2(second.waitForFinished(10000), "the second start waits in a prompt");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
}

// `serve` has no window to raise: a window start beside it says so and fails.
void ProcessesTest::windowStartBesideServe() {
    test::TempDataDir dir;
    const QString folder = dir.path();
    QFile ini(dir.filePath(QStringLiteral("tripstation.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Free ports keep this serve run from colliding with ports already in use on the machine.
    ini.write(QStringLiteral("[Net]\nServerPort=%1\nFtpPort=%2\n")
                  .arg(test::FreePort())
                  .arg(test::FreePort())
                  .toUtf8());
    ini.close();

    QProcess serve;
    KillOnExit serveGuard{serve};
    serve.setProcessEnvironment(test::ProgramEnvironment());
    // The "serve" argument starts the station without a window.
    serve.start(test::StationProgram(),
                {QStringLiteral("serve"), QStringLiteral("--data-dir"), folder});
    QVERIFY(serve.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(Answers(folder) || serve.state() == QProcess::NotRunning, 30000);
    QCOMPARE(serve.state(), QProcess::Running);

    QProcess window;
    KillOnExit windowGuard{window};
    window.setProcessEnvironment(test::ProgramEnvironment());
    window.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    // The refusal must come with exit code 1 and a message ending in the folder's absolute path,
    // in native separators.
    QCOMPARE(window.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(window.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("此数据文件夹的工作站正以无窗口方式运行（tripstation "
                                         "serve），不能再打开窗口：") +
                          QDir::toNativeSeparators(QDir(folder).absolutePath())),
             qPrintable(err));
    // The failed window start must leave the serve process running.
    QCOMPARE(serve.state(), QProcess::Running);

    // The serve process must also end on SIGTERM with exit code 0.
    serve.terminate();
    QVERIFY(serve.waitForFinished(30000));
    QCOMPARE(serve.exitCode(), 0);
}

// SIGTERM while the start waits in its scaling notice (a real modal box, before the window's
// loop runs): the notice ends, the window shows and closes with its servers, the program ends.
void ProcessesTest::terminationDuringStartUpNotice() {
    test::TempDataDir dir;
    const QString folder = dir.path();
    QFile ini(dir.filePath(QStringLiteral("tripstation.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // ServerMode=true makes this start bring up its servers. Per the test's description, they must
    // close with the window after the signal.
    ini.write(QStringLiteral("[Net]\nServerMode=true\nServerPort=%1\nFtpPort=%2\n")
                  .arg(test::FreePort())
                  .arg(test::FreePort())
                  .toUtf8());
    ini.close();
    test::TempDataDir screens;
    const QProcessEnvironment scaled = ScaledScreenEnvironment(screens);
    QVERIFY(!scaled.isEmpty());

    QProcess station;
    KillOnExit stationGuard{station};
    // The scaled screen makes this start block in the modal scaling notice.
    station.setProcessEnvironment(scaled);
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    station.start(test::StationProgram(), {QStringLiteral("--data-dir"), folder});
    QVERIFY(station.waitForStarted(30000));
    // Its handler comes just before the notice; a signal before it would kill the program.
    QTRY_VERIFY_WITH_TIMEOUT(
        CatchesSigterm(station.processId()) || station.state() == QProcess::NotRunning, 30000);
    // Confirms the handler was found on a live process, not on one that ended while being polled.
    QCOMPARE(station.state(), QProcess::Running);

    station.terminate();  // SIGTERM
    // A timeout would mean the signal did not end the modal notice.
    QVERIFY2(station.waitForFinished(20000), "the program waits in its notice");
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    // After exit, no station on this folder answers later starts.
    QVERIFY(!Answers(folder));
}

// The test process itself needs no GUI. Only the started programs show windows and notices.
QTEST_GUILESS_MAIN(ProcessesTest)
#include "ProcessesTest.moc"
