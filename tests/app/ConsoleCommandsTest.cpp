// The commands without a window, run as the real program: `serve` and `report` take the data
// folder before or after the command word, answer `--help`, refuse what they do not know, and
// open a protected database with the password from the environment.
#include <QDir>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <optional>

#include "ReportStation.h"
#include "SpreadsheetReaders.h"
#include "app/SingleInstance.h"
#include "db/Database.h"
#include "link/Message.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;
using station::test::KillOnExit;

namespace {

// Name of the environment variable that carries the database password; the no-password rows expect
// the error to name it so a user learns how to give the password.
const QString kPasswordVariable = QStringLiteral("TRIPSTATION_DB_PASSWORD");
// Mixes non-ASCII characters with a space, so every run that gets it through the environment or
// the terminal must carry it through intact.
const QString kPassword = QStringLiteral("密码 secret");
// The notice `serve` prints once it listens; the tests wait for it before talking to the station
// and expect it to be absent on every failure.
const QString kServing = QStringLiteral("服务已开启！");

// A settings file that puts the station's servers on a free port; gives the port.
quint16 WriteFreePort(const QString& dataFolder) {
    // The two servers get separate calls to `test::FreePort`; only ServerPort is returned, because
    // the tests only send datagrams there.
    const quint16 port = test::FreePort();
    QFile ini(QDir(dataFolder).filePath(QStringLiteral("tripstation.ini")));
    // A port of 0 tells the caller the settings were not written; every caller checks for it
    // before starting the program.
    if (!ini.open(QIODevice::WriteOnly)) {
        return 0;
    }
    // Written as UTF-8 INI text with a [Net] group holding ServerPort and FtpPort.
    ini.write(QStringLiteral("[Net]\nServerPort=%1\nFtpPort=%2\n")
                  .arg(port)
                  .arg(test::FreePort())
                  .toUtf8());
    return port;
}

// Waits until the standard output, gathered in `out`, holds `text` or the process ended.
void WaitForOutput(QProcess& process, const QString& text, QString& out) {
    (void)QTest::qWaitFor(
        [&] {
            // Output is appended on each poll, so text split across reads still matches once both
            // halves have arrived.
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
            // Ending early when the process stops keeps a failed start from costing the full 30 s;
            // callers then check the state themselves.
            return out.contains(text) || process.state() == QProcess::NotRunning;
        },
        30000);
    // A last read picks up output that came after the final poll or after the timeout, so the
    // caller's error message shows everything.
    out += QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Runs the program on a pseudo-terminal: answers its password question with the given line,
// stops it with SIGTERM once `until` appears, and prints what the terminal showed, then
// "status N".
const char kOnTerminal[] = R"(
import os, pty, select, signal, sys, time
answer, until, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
shown, asked, stopped = b"", False, False
deadline = time.time() + 30
while time.time() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        shown += data
    if not asked and "数据保护密码".encode() in shown:
        os.write(fd, (answer + "\n").encode())
        asked = True
    if until and not stopped and until.encode() in shown:
        os.kill(pid, signal.SIGTERM)
        stopped = True
for _ in range(100):
    ended, status = os.waitpid(pid, os.WNOHANG)
    if ended:
        break
    time.sleep(0.1)
if ended == 0:
    os.kill(pid, signal.SIGKILL)  # hung: the status then says so
    _, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace") + "\nstatus %d\n" % os.waitstatus_to_exitcode(status))
)";

}  // namespace

// Each slot starts the real station program as a child process, so a test passes only if the built
// executable behaves as a user would see it.
class ConsoleCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Fails every test at once, naming the expected path, when the program was not built or cannot
    // be executed.
    void initTestCase() {
        QVERIFY2(QFileInfo(test::StationProgram()).isExecutable(),
                 qPrintable(test::StationProgram()));
    }

    // `serve` stores what a terminal sends, wherever the folder option stands.
    void serveTakesTheFolderOnEitherSide_data() {
        // The placeholder is filled in at run time, because each row gets a fresh temporary
        // folder.
        QTest::addColumn<QStringList>("arguments");  // %DATA% stands for the folder
        QTest::newRow("folder before") << QStringList{"--data-dir", "%DATA%", "serve"};
        QTest::newRow("folder after") << QStringList{"serve", "--data-dir", "%DATA%"};
        // The `--data-dir=DIR` form must be split by the program itself; the other two rows pass
        // the folder as a separate word.
        QTest::newRow("folder=DIR before") << QStringList{"--data-dir=%DATA%", "serve"};
    }
    void serveTakesTheFolderOnEitherSide() {
        QFETCH(QStringList, arguments);
        test::TempDataDir dir;
        // The settings file goes into the data folder before the start, so the program reads the
        // free port instead of its default.
        const quint16 port = WriteFreePort(dir.path());
        QVERIFY(port != 0);
        arguments.replaceInStrings(QStringLiteral("%DATA%"), dir.path());

        QProcess serve;
        KillOnExit guard{serve};
        serve.setProcessEnvironment(test::ProgramEnvironment());
        // QProcess gives the child pipes rather than a terminal, so the program must not stop to
        // ask for a password here.
        serve.start(test::StationProgram(), arguments);
        QVERIFY(serve.waitForStarted(30000));
        QString out;
        WaitForOutput(serve, kServing, out);
        // If the program quit before printing kServing, the failure message shows both its
        // standard output and its errors.
        QVERIFY2(serve.state() == QProcess::Running,
                 qPrintable(out + QString::fromLocal8Bit(serve.readAllStandardError())));

        QUdpSocket terminal;
        // Binding to port 0 lets the system choose the port; the station's answer comes back to
        // this socket's address.
        QVERIFY(terminal.bind(QHostAddress::LocalHost, 0));
        const QByteArray store = R"({"Src":"A00000000001","CMD":"STORE","machine":"A00000000001",)"
                                 R"("CardID":"00012345","PlateNo":"A12345",)"
                                 R"("IoDate":"2024-05-01 08:00:00","IoState":"1"})";
        // A full write returns the datagram's byte count; anything else means the message did not
        // leave whole.
        QCOMPARE(terminal.writeDatagram(store, QHostAddress::LocalHost, port), store.size());
        // Polls the socket for up to 10 s, keeping the event loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.hasPendingDatagrams(), 10000);
        const std::optional<link::Message> answer =
            link::Message::Parse(terminal.receiveDatagram().data());
        QVERIFY(answer);
        // Result "1" is the station's acceptance of the stored record.
        QCOMPARE(answer->text(QStringLiteral("Result")), QStringLiteral("1"));
        // The record's notice reaches the status output with the count of stored records.
        WaitForOutput(serve, QStringLiteral("存储记录成功: A12345 2024-05-01 08:00:00 1(1)"), out);
        QVERIFY2(out.contains(QStringLiteral("存储记录成功: A12345 2024-05-01 08:00:00 1(1)")),
                 qPrintable(out));

        // On Unix terminate sends SIGTERM; the checks that follow expect a normal exit with code
        // 0, so the program must treat the signal as an orderly stop.
        serve.terminate();
        QVERIFY(serve.waitForFinished(30000));
        QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.exitCode(), 0);
    }

    // A second station on a port the first one holds does not start, and says why where
    // errors go.
    void serveOnATakenPortFails() {
        test::TempDataDir first;
        // The first station's port; the second station is given the same settings and must find
        // that port taken.
        const quint16 port = WriteFreePort(first.path());
        QVERIFY(port != 0);
        QProcess running;
        KillOnExit guard{running};
        running.setProcessEnvironment(test::ProgramEnvironment());
        running.start(test::StationProgram(),
                      {QStringLiteral("serve"), QStringLiteral("--data-dir"), first.path()});
        QVERIFY(running.waitForStarted(30000));
        QString out;
        WaitForOutput(running, kServing, out);
        QVERIFY2(running.state() == QProcess::Running, qPrintable(out));

        test::TempDataDir second;
        // Copying the settings file gives the second folder the same ServerPort while keeping a
        // separate data folder, so only the port can clash.
        QVERIFY(QFile::copy(QDir(first.path()).filePath(QStringLiteral("tripstation.ini")),
                            QDir(second.path()).filePath(QStringLiteral("tripstation.ini"))));
        const test::ProgramResult result = test::RunProgram({"serve", "--data-dir", second.path()});
        // Status 1 is the failure code every refusal in these tests expects.
        QCOMPARE(result.status, 1);
        const QString error = QStringLiteral("tripstation serve: 通讯端口被占用！");
        // The message may start stderr or begin a later line, since Qt may print warnings before
        // it.
        QVERIFY2(result.err.startsWith(error) || result.err.contains(QLatin1Char('\n') + error),
                 qPrintable(result.err));
        // The error names the taken port; with the port from WriteFreePort, say 41234, "41234"
        // must appear in stderr.
        QVERIFY2(result.err.contains(QString::number(port)), qPrintable(result.err));
        // The second station must not claim to be serving while it fails.
        QVERIFY2(!result.out.contains(kServing), qPrintable(result.out));

        running.terminate();
        QVERIFY(running.waitForFinished(30000));
        // The first station is unharmed by the failed second one and still stops with code 0.
        QCOMPARE(running.exitCode(), 0);
    }

    void helpAndRefusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // The start of stdout (status 0) or a line of stderr (Qt may warn before it).
        QTest::addColumn<QString>("printed");

        QTest::newRow("serve --help")
            << QStringList{"serve", "--help"} << 0 << "Usage: tripstation serve [--data-dir DIR]\n";
        QTest::newRow("report --help")
            << QStringList{"report", "--help"} << 0
            << "Usage: tripstation report detail|summary --from TIME --to TIME --out FILE";
        // "/nowhere" does not exist, yet help still succeeds, so help is answered before the data
        // folder is checked.
        QTest::newRow("folder, report --help")
            << QStringList{"--data-dir", "/nowhere", "report", "--help"} << 0
            << "Usage: tripstation report detail|summary";
        // The expected version comes from the build's STATION_PROJECT_VERSION macro, so the row
        // follows the project version without edits.
        const QString version =
            QStringLiteral("tripstation %1\n").arg(QStringLiteral(STATION_PROJECT_VERSION));
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
        QTest::newRow("serve --version") << QStringList{"serve", "--version"} << 0 << version;
        QTest::newRow("report --version") << QStringList{"report", "--version"} << 0 << version;
        QTest::newRow("--help")
            << QStringList{"--help"} << 0
            << "Usage: tripstation [--data-dir DIR] [serve | report ... | import-disk FOLDER |\n"
               "                   import-cards FILE | discover]\n";
        QTest::newRow("import-cards --help")
            << QStringList{"import-cards", "--help"} << 0
            << "Usage: tripstation import-cards FILE [--data-dir DIR]\n";
        QTest::newRow("import-cards without a file")
            << QStringList{"import-cards"} << 1
            << "tripstation import-cards: needs the file to import\n";
        QTest::newRow("discover --help") << QStringList{"discover", "--help"} << 0
                                         << "Usage: tripstation discover [--timeout MS]\n";
        // 60001 is one past the largest accepted value; the message gives the range 1 to 60000.
        QTest::newRow("discover, timeout out of range")
            << QStringList{"discover", "--timeout", "60001"} << 1
            << "tripstation discover: --timeout: \"60001\" is not a number of milliseconds from "
               "1 to 60000\n";
        QTest::newRow("unknown option") << QStringList{"--no-such-option"} << 1
                                        << "tripstation: unknown option: --no-such-option\n";
        QTest::newRow("serve, unknown option")
            << QStringList{"serve", "--fast"} << 1 << "tripstation serve: unknown option: --fast\n";
        // The option follows a report kind, so unknown options are caught after "summary" too, and
        // the error carries the report prefix.
        QTest::newRow("report, unknown option") << QStringList{"report", "summary", "--bogus"} << 1
                                                << "tripstation report: unknown option: --bogus\n";
        // A misspelled command word is refused, not taken as an option or a folder.
        QTest::newRow("unknown command")
            << QStringList{"sreve"} << 1 << "tripstation: unknown command: sreve\n";
    }
    void helpAndRefusals() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, printed);
        const test::ProgramResult result = test::RunProgram(arguments);
        QCOMPARE(result.status, status);
        // On success stderr may hold Qt warnings but no line from the program, which would carry
        // "tripstation".
        if (status == 0) {
            QVERIFY2(result.out.startsWith(printed), qPrintable(result.out));
            QVERIFY2(!result.err.contains(QStringLiteral("tripstation")), qPrintable(result.err));
        } else {
            QVERIFY2(
                result.err.startsWith(printed) || result.err.contains(QLatin1Char('\n') + printed),
                qPrintable(result.err));
            // A refusal prints nothing to stdout, so scripts reading stdout get no partial output.
            QCOMPARE(result.out, QString());
        }
    }

    // Both commands take a protected database's password from the environment; without it and
    // without a terminal to ask on, they say how to give it.
    void passwordOfBothCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("set");  // whether the environment gives a password
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");  // empty: the command works
        QTest::addColumn<bool>("protect");   // whether the database has a password
        // Four rows per command, eight in all: right, wrong and missing password on a protected
        // file, plus a password given for a plain file.
        for (const char* command : {"serve", "report"}) {
            // Errors start with the program and command name, as "tripstation report: ".
            const QString prefix = QStringLiteral("tripstation %1: ").arg(QLatin1String(command));
            QTest::addRow("%s, right password", command)
                << QString::fromLatin1(command) << true << kPassword << QString() << true;
            QTest::addRow("%s, wrong password", command)
                << QString::fromLatin1(command) << true << QStringLiteral("wrong")
                << prefix + QStringLiteral("cannot open the station database ") << true;
            QTest::addRow("%s, no password", command)
                << QString::fromLatin1(command) << false << QString()
                << prefix + QStringLiteral("cannot open the station database ") << true;
            // As the window's login does, a plain file opens as it is.
            QTest::addRow("%s, password for a plain file", command)
                << QString::fromLatin1(command) << true << kPassword << QString() << false;
        }
    }
    void passwordOfBothCommands() {
        QFETCH(QString, command);
        QFETCH(bool, set);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(bool, protect);
        test::TempDataDir station;
        // An empty password makes FillStation write an unprotected database, used by the
        // plain-file rows.
        test::FillStation(station.databasePath(), protect ? kPassword : QString());
        QVERIFY(WriteFreePort(station.path()) != 0);
        test::TempDataDir out;
        const QString csv = out.filePath(QStringLiteral("a.csv"));
        QStringList arguments{command, QStringLiteral("--data-dir"), station.path()};
        // `report` needs a kind, a time range and an output file; the CSV's existence is checked
        // at the end.
        if (command == QLatin1String("report")) {
            arguments << QStringList{"summary", "--from", test::kFromText, "--to", test::kToText,
                                     "--out",   csv};
        }

        QProcess process;
        KillOnExit guard{process};
        // Only the rows with `set` true pass a password; the others start from the same
        // environment without it.
        process.setProcessEnvironment(set ? test::ProgramEnvironment(password)
                                          : test::ProgramEnvironment());
        process.start(test::StationProgram(), arguments);
        QVERIFY(process.waitForStarted(30000));
        QString printed;
        // `serve` runs until stopped, so it is terminated once it shows kServing; if it has
        // already quit on an error, there is nothing to stop. `report` ends on its own.
        if (command == QLatin1String("serve")) {
            WaitForOutput(process, kServing, printed);
            if (process.state() == QProcess::Running) {
                process.terminate();
            }
        }
        // The short-circuit skips waiting when the process has already ended; otherwise a report
        // over the filled station gets up to 60 s.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
        printed += QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // Even the terminated `serve` must count as a normal exit, so SIGTERM has to lead to an
        // orderly end with code 0.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), error.isEmpty() ? 0 : 1);
        if (error.isEmpty()) {
            QVERIFY2(!err.contains(QStringLiteral("tripstation")), qPrintable(err));
            // "summary: 4 rows" is the report's count for the range kFromText to kToText in the
            // filled station.
            QVERIFY2(printed.contains(command == QLatin1String("serve")
                                          ? kServing
                                          : QStringLiteral("summary: 4 rows")),
                     qPrintable(printed));
        } else {
            QVERIFY2(err.startsWith(error) || err.contains(QLatin1Char('\n') + error),
                     qPrintable(err));
            // The `!set` guard matters because the password is then an empty string, and
            // QString::contains of an empty string is always true.
            QVERIFY2(!set || !err.contains(password), qPrintable(err));  // never shown
            // Without the variable the message says how to give the password.
            QVERIFY2(set || err.contains(kPasswordVariable), qPrintable(err));
            QVERIFY2(!printed.contains(kServing), qPrintable(printed));
        }
        // The CSV appears only for a successful report; a failed report must not leave a partial
        // file, and `serve` never writes one.
        QCOMPARE(QFileInfo::exists(csv), command == QLatin1String("report") && error.isEmpty());
    }

    // A data folder that cannot be used is named in the failure.
    void dataFolderThatIsAFile_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // %DATA% stands for the path
        // `serve` tries to create a missing folder, so its error says it cannot create it;
        // `report` only reads and says the folder does not exist.
        QTest::newRow("serve") << QStringList{"serve"}
                               << "tripstation serve: cannot create the data folder %DATA%";
        // "%OUT%" becomes a CSV path in the temporary folder, which keeps the output itself valid
        // so the data folder is the only fault.
        QTest::newRow("report") << QStringList{"report", "summary",     "--from", test::kFromText,
                                               "--to",   test::kToText, "--out",  "%OUT%"}
                                << "tripstation report: the data folder does not exist: %DATA%";
    }
    void dataFolderThatIsAFile() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        test::TempDataDir dir;
        // An ordinary empty file whose path is then given as the data folder.
        const QString file = dir.filePath(QStringLiteral("a file"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        arguments.replaceInStrings(QStringLiteral("%OUT%"), dir.filePath(QStringLiteral("a.csv")));
        // `--data-dir` goes after the command words, the order the tests above show to be
        // accepted.
        const test::ProgramResult result =
            test::RunProgram(arguments + QStringList{QStringLiteral("--data-dir"), file});
        QCOMPARE(result.status, 1);
        // The placeholder is filled only here, since the file's path is known only after the row's
        // folder is made.
        error.replace(QStringLiteral("%DATA%"), file);
        QVERIFY2(result.err.startsWith(error) || result.err.contains(QLatin1Char('\n') + error),
                 qPrintable(result.err));
    }

    // Without the variable but on a terminal, both commands ask for the password without echo.
    void passwordAskedOnTerminal_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");  // what the run shows after the answer
        QTest::addColumn<int>("status");
        QTest::newRow("serve") << "serve" << kPassword << kServing << 0;
        QTest::newRow("report") << "report" << kPassword << "summary: 4 rows" << 0;
        QTest::newRow("serve, wrong answer")
            << "serve"
            << "wrong"
            << "tripstation serve: cannot open the station database" << 1;
        QTest::newRow("report, wrong answer")
            << "report"
            << "wrong"
            << "tripstation report: cannot open the station database" << 1;
    }
    void passwordAskedOnTerminal() {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(int, status);
        test::TempDataDir station;
        test::FillStation(station.databasePath(), kPassword);
        QVERIFY(WriteFreePort(station.path()) != 0);
        test::TempDataDir out;
        // The program's path comes first, because the Python script passes this list to os.execv,
        // which needs the executable as argv[0].
        QStringList arguments{test::StationProgram(), command, QStringLiteral("--data-dir"),
                              station.path()};
        if (command == QLatin1String("report")) {
            arguments << QStringList{"summary",
                                     "--from",
                                     test::kFromText,
                                     "--to",
                                     test::kToText,
                                     "--out",
                                     out.filePath(QStringLiteral("a.csv"))};
        }
        QProcess terminal;
        KillOnExit guard{terminal};
        terminal.setProcessEnvironment(test::ProgramEnvironment());
        // With `-c` the script sees the answer as sys.argv[1], the text to stop at as sys.argv[2]
        // and the program's command line after them.
        terminal.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral("-c"), QString::fromUtf8(kOnTerminal), answer,
                                   command == QLatin1String("serve") ? kServing : QString()} +
                           arguments);
        // The script reads for at most 30 s and waits 10 s more before killing, so 60 s covers its
        // worst case.
        QVERIFY(terminal.waitForFinished(60000));
        const QString screen = QString::fromUtf8(terminal.readAllStandardOutput());
        // The search starts after the prompt, so the expected output must come after the question,
        // not before it.
        const qsizetype asked = screen.indexOf(QStringLiteral("数据保护密码: "));
        QVERIFY2(asked >= 0, qPrintable(screen));
        QVERIFY2(screen.indexOf(shown, asked) > asked, qPrintable(screen));
        // The answer never appears on the pseudo-terminal, so the program turned echo off while
        // reading it.
        QVERIFY2(!screen.contains(answer), qPrintable(screen));  // no echo
        // The script ends its output with "status N"; a child it had to SIGKILL reports -9, which
        // no row expects.
        QVERIFY2(screen.trimmed().endsWith(QStringLiteral("status %1").arg(status)),
                 qPrintable(screen));
    }

    // The window (or serve) holds the database's lock and the single-instance socket; a report
    // reads beside it.
    void reportBesideRunningStation() {
        test::TempDataDir station;
        // An unprotected database, so the report needs no password here.
        test::FillStation(station.databasePath());
        // `held` keeps the exclusive open for the rest of the test, so the report has to read
        // while the database is locked.
        auto held = db::Database::Open(station.databasePath(), QString(), db::OpenMode::Exclusive);
        SingleInstance instance(station.path());
        // Listening on the folder's single-instance socket makes it look taken, as by a running
        // window or `serve`.
        QVERIFY(instance.listen());
        test::TempDataDir out;
        const QString csv = out.filePath(QStringLiteral("a.csv"));
        const test::ProgramResult result =
            test::RunProgram({"report", "summary", "--from", test::kFromText, "--to", test::kToText,
                              "--out", csv, "--data-dir", station.path()});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QList<QStringList> rows;
        QString error;
        // The CSV is read back with Python's reader, so the check does not depend on the program's
        // own parsing.
        QVERIFY2(test::ReadCsvWithPython(csv, &rows, &error), qPrintable(error));
        // The rows must equal the full summary, so reading beside the lock loses nothing.
        QCOMPARE(rows, test::SummaryAll());
    }
};

// A QCoreApplication without GUI gives QProcess, QUdpSocket and the QTRY waits the event loop they
// need.
QTEST_GUILESS_MAIN(ConsoleCommandsTest)
#include "ConsoleCommandsTest.moc"
