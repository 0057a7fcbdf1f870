// The command line and the version text.
#include <QTest>

#include "app/CommandLine.h"
#include "db/SqlDateTime.h"

using namespace station;

// Each test calls ParseCommandLine with a whole argument list, the program path first, and checks
// the action, the data folder, the parsed request or the help and error texts. Each data-driven
// slot has a _data function that fills the table of rows.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void versionIsTheProjectVersion();
    void helpNamesEveryOption();
    void helpOfEachCommand_data();
    void helpOfEachCommand();
    void reportRequest();
    void discoverTimeout_data();
    void discoverTimeout();
    void refusalsSayWhatIsWrong_data();
    void refusalsSayWhatIsWrong();
};

void CommandLineTest::parse_data() {
    QTest::addColumn<QStringList>("arguments");  // without the program name
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("dataDir");

    // Actions are stored as ints so the QTest data table can hold them.
    const int run = int(CommandLine::Action::RunWindow);
    const int help = int(CommandLine::Action::ShowHelp);
    const int version = int(CommandLine::Action::ShowVersion);
    const int invalid = int(CommandLine::Action::Invalid);

    // No arguments runs the window with an empty dataDir.
    QTest::newRow("nothing") << QStringList{} << run << "";
    QTest::newRow("--help") << QStringList{"--help"} << help << "";
    QTest::newRow("--version") << QStringList{"--version"} << version << "";
    // The folder may hold spaces and non-ASCII characters, and it comes through unchanged.
    QTest::newRow("--data-dir DIR")
        << QStringList{"--data-dir", "/srv/站点 1"} << run << "/srv/站点 1";
    // The = form gives the same result as the two-word form.
    QTest::newRow("--data-dir=DIR")
        << QStringList{"--data-dir=/srv/station"} << run << "/srv/station";
    QTest::newRow("relative DIR") << QStringList{"--data-dir", "data"} << run << "data";
    // A missing value and an empty value are both refused.
    QTest::newRow("--data-dir without value") << QStringList{"--data-dir"} << invalid << "";
    QTest::newRow("--data-dir with empty value") << QStringList{"--data-dir", ""} << invalid << "";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << invalid << "";
    QTest::newRow("stray word") << QStringList{"station.db"} << invalid << "";
    // One unknown word makes the whole line invalid, even after a valid option.
    QTest::newRow("unknown after a good one")
        << QStringList{"--data-dir", "/srv/station", "--fast"} << invalid << "";
    // --version wins over the options before it; the checker does not compare dataDir for this
    // action.
    QTest::newRow("version after data dir")
        << QStringList{"--data-dir=/x", "--version"} << version << "";
    // Global options also stand after the command word.
    QTest::newRow("serve --version") << QStringList{"serve", "--version"} << version << "";
    QTest::newRow("report --version") << QStringList{"report", "--version"} << version << "";
    QTest::newRow("report summary --version")
        << QStringList{"report", "summary", "--version"} << version << "";
    QTest::newRow("serve, folder, --version")
        << QStringList{"serve", "--data-dir", "/x", "--version"} << version << "";
    // The data folder goes before or after the command, as with most tools.
    const int serve = int(CommandLine::Action::Serve);
    const int report = int(CommandLine::Action::Report);
    QTest::newRow("serve") << QStringList{"serve"} << serve << "";
    QTest::newRow("serve, folder after")
        << QStringList{"serve", "--data-dir", "/srv/a"} << serve << "/srv/a";
    QTest::newRow("serve, folder before")
        << QStringList{"--data-dir", "/srv/a", "serve"} << serve << "/srv/a";
    // A whole report line with the folder first; the report's own fields are checked in
    // reportRequest.
    QTest::newRow("report, folder before") << QStringList{"--data-dir=/srv/a",
                                                          "report",
                                                          "detail",
                                                          "--from",
                                                          "2024-05-01 07:00:00",
                                                          "--to",
                                                          "2024-05-01 19:00:00",
                                                          "--out",
                                                          "a.csv"}
                                           << report << "/srv/a";
    // Only one command word is allowed.
    QTest::newRow("two commands") << QStringList{"serve", "report"} << invalid << "";
    QTest::newRow("report, folder after")
        << QStringList{"report",     "detail", "--from", "2024-05-01 07:00:00",
                       "--data-dir", "/srv/b", "--to",   "2024-05-01 19:00:00",
                       "--out",      "a.csv"}
        << report << "/srv/b";
    QTest::newRow("report, folder=DIR after") << QStringList{"report",
                                                             "detail",
                                                             "--from",
                                                             "2024-05-01 07:00:00",
                                                             "--to",
                                                             "2024-05-01 19:00:00",
                                                             "--out",
                                                             "a.csv",
                                                             "--data-dir=/srv/c"}
                                              << report << "/srv/c";
    // --help after a command still gives ShowHelp, and -h is the short form.
    QTest::newRow("serve --help") << QStringList{"serve", "--help"} << help << "";
    QTest::newRow("report --help") << QStringList{"report", "--help"} << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << help << "";
    // A folder given both before and after the command is refused as given twice.
    QTest::newRow("folder on both sides")
        << QStringList{"--data-dir", "/srv/a", "serve", "--data-dir", "/srv/b"} << invalid << "";
    QTest::newRow("serve, unknown option") << QStringList{"serve", "--fast"} << invalid << "";
    QTest::newRow("serve, stray word") << QStringList{"serve", "now"} << invalid << "";

    const int importDisk = int(CommandLine::Action::ImportDisk);
    // The disk folder is a positional argument; the checker expects /media/u in every accepted
    // import-disk row.
    QTest::newRow("import-disk") << QStringList{"import-disk", "/media/u"} << importDisk << "";
    QTest::newRow("import-disk, folder before")
        << QStringList{"--data-dir", "/srv/a", "import-disk", "/media/u", "--from-export"}
        << importDisk << "/srv/a";
    QTest::newRow("import-disk, folder after")
        << QStringList{"import-disk", "/media/u", "--cloud", "--data-dir=/srv/a"} << importDisk
        << "/srv/a";
    QTest::newRow("import-disk without a disk") << QStringList{"import-disk"} << invalid << "";
    QTest::newRow("import-disk, two disks")
        << QStringList{"import-disk", "/media/u", "/media/v"} << invalid << "";
    // --from-export and --cloud cannot be used together.
    QTest::newRow("import-disk, export file to the cloud")
        << QStringList{"import-disk", "/media/u", "--from-export", "--cloud"} << invalid << "";
    QTest::newRow("import-disk --help") << QStringList{"import-disk", "--help"} << help << "";

    const int importCards = int(CommandLine::Action::ImportCards);
    // The card file is kept as given, here the relative name cards.xls.
    QTest::newRow("import-cards") << QStringList{"import-cards", "cards.xls"} << importCards << "";
    QTest::newRow("import-cards, folder before")
        << QStringList{"--data-dir", "/srv/a", "import-cards", "cards.xls"} << importCards
        << "/srv/a";
    QTest::newRow("import-cards, folder after")
        << QStringList{"import-cards", "cards.xls", "--data-dir=/srv/a"} << importCards << "/srv/a";
    QTest::newRow("import-cards without a file") << QStringList{"import-cards"} << invalid << "";
    QTest::newRow("import-cards, two files")
        << QStringList{"import-cards", "cards.xls", "more.xls"} << invalid << "";
    // --cloud belongs to import-disk; import-cards refuses it.
    QTest::newRow("import-cards, unknown option")
        << QStringList{"import-cards", "cards.xls", "--cloud"} << invalid << "";
    QTest::newRow("import-cards --help") << QStringList{"import-cards", "--help"} << help << "";

    const int discover = int(CommandLine::Action::Discover);
    QTest::newRow("discover") << QStringList{"discover"} << discover << "";
    QTest::newRow("discover, folder before")
        << QStringList{"--data-dir", "/srv/a", "discover"} << discover << "/srv/a";
    // --timeout is discover's own option; its values are tested in discoverTimeout.
    QTest::newRow("discover, folder after")
        << QStringList{"discover", "--timeout", "5", "--data-dir=/srv/a"} << discover << "/srv/a";
    QTest::newRow("discover --help") << QStringList{"discover", "--help"} << help << "";
    // discover takes no positional word.
    QTest::newRow("discover, stray word") << QStringList{"discover", "eth0"} << invalid << "";
}

void CommandLineTest::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, dataDir);

    // The first element is the program path and is not read as an argument; the rows hold only
    // what follows it.
    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tripstation")} + arguments);
    QCOMPARE(int(result.action), action);
    // The data folder is compared only for actions that run something; for help, version and
    // invalid lines it is not checked.
    if (result.action == CommandLine::Action::RunWindow ||
        result.action == CommandLine::Action::Serve ||
        result.action == CommandLine::Action::Report ||
        result.action == CommandLine::Action::ImportDisk ||
        result.action == CommandLine::Action::ImportCards ||
        result.action == CommandLine::Action::Discover) {
        QCOMPARE(result.dataDir, dataDir);
    }
    // Each import-disk flag comes out true exactly when it appears among the arguments.
    if (result.action == CommandLine::Action::ImportDisk) {
        QCOMPARE(result.diskImport.folder, QStringLiteral("/media/u"));
        QCOMPARE(result.diskImport.fromExportFile,
                 arguments.contains(QStringLiteral("--from-export")));
        QCOMPARE(result.diskImport.toCloud, arguments.contains(QStringLiteral("--cloud")));
    }
    if (result.action == CommandLine::Action::ImportCards) {
        QCOMPARE(result.cardFile, QStringLiteral("cards.xls"));
    }
    // An invalid line always says what was wrong; a valid one carries no error.
    QCOMPARE(result.error.isEmpty(), result.action != CommandLine::Action::Invalid);
}

void CommandLineTest::versionIsTheProjectVersion() {
    // The version text equals the build's project version and has four dot-separated parts.
    QCOMPARE(VersionText(), QStringLiteral(STATION_PROJECT_VERSION));
    QCOMPARE(VersionText().split(QLatin1Char('.')).size(), 4);
}

void CommandLineTest::helpNamesEveryOption() {
    const QString help = CommandLineHelp();
    // The program help must at least name the three global options.
    for (const char* option : {"--data-dir", "--help", "--version"}) {
        QVERIFY2(help.contains(QLatin1String(option)), option);
    }
}

// `--help` after a command shows that command's usage; before any command, the program's.
void CommandLineTest::helpOfEachCommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");  // the first line
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");

    // The report options serve as a list that must be missing from the help of other commands.
    const QStringList reportOptions{"--from", "--to", "--out", "--device", "--plate"};
    // The program help's first line ends after import-disk FOLDER |, so the rest of the command
    // list goes on the next lines. Command options such as --from, --from-export and --timeout
    // stay out of it.
    QTest::newRow("program") << QStringList{"--help"}
                             << "Usage: tripstation [--data-dir DIR] [serve | report ... | "
                                "import-disk FOLDER |"
                             << QStringList{"--data-dir",   "--version",   "serve",
                                            "report",       "import-disk", "import-cards FILE",
                                            "import-cards", "discover"}
                             << QStringList{"--from", "--from-export", "--timeout"};
    // discover's help must state the timeout's range and default and that --data-dir is ignored.
    QTest::newRow("discover") << QStringList{"discover", "--help"}
                              << "Usage: tripstation discover [--timeout MS]"
                              << QStringList{"--timeout",     "1 to 60000", "default 1000",
                                             "--data-dir",    "ignored",    "cap_net_raw",
                                             "standard error"}
                              << reportOptions + QStringList{"--from-export", "--version"};
    QTest::newRow("import-disk")
        << QStringList{"import-disk", "--help"}
        << "Usage: tripstation import-disk FOLDER [--from-export | --cloud] [--data-dir DIR]"
        << QStringList{"--from-export", "--cloud", "--data-dir", "Brumo.db", "Export.cmd"}
        << QStringList{"--out", "--device", "--plate"};
    QTest::newRow("import-cards") << QStringList{"import-cards", "--help"}
                                  << "Usage: tripstation import-cards FILE [--data-dir DIR]"
                                  << QStringList{"--data-dir",      ".cmd",  ".db", ".mdb", ".xlsx",
                                                 "standard output", "SIGINT"}
                                  << QStringList{"--from-export", "--cloud", "--out", "--timeout"};
    QTest::newRow("serve") << QStringList{"serve", "--help"}
                           << "Usage: tripstation serve [--data-dir DIR]"
                           << QStringList{"--data-dir", "--help", "TRIPSTATION_DB_PASSWORD"}
                           << reportOptions + QStringList{"--version"};
    // -h after a folder and a command shows that command's help, not the program's.
    QTest::newRow("serve, folder before") << QStringList{"--data-dir", "/srv/a", "serve", "-h"}
                                          << "Usage: tripstation serve [--data-dir DIR]"
                                          << QStringList{"--data-dir"} << reportOptions;
    // --help before the command still gives that command's help.
    QTest::newRow("help before the command")
        << QStringList{"--help", "serve"} << "Usage: tripstation serve [--data-dir DIR]"
        << QStringList{"--data-dir"} << reportOptions;
    QTest::newRow("report")
        << QStringList{"report", "--help"}
        << "Usage: tripstation report detail|summary --from TIME --to TIME --out FILE"
        << reportOptions + QStringList{"--data-dir", "--help", "TRIPSTATION_DB_PASSWORD"}
        << QStringList{"--version"};
    // An unfinished report line with --help gives help rather than the refusal for missing values.
    QTest::newRow("report, after incomplete options")
        << QStringList{"report", "summary", "--out", "a.pdf", "--help"}
        << "Usage: tripstation report detail|summary --from TIME --to TIME --out FILE"
        << reportOptions << QStringList{};
}

void CommandLineTest::helpOfEachCommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);

    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tripstation")} + arguments);
    QCOMPARE(int(result.action), int(CommandLine::Action::ShowHelp));
    // section(..., 0, 0) is the text up to the first newline, so the whole first line must equal
    // the usage.
    QCOMPARE(result.help.section(QLatin1Char('\n'), 0, 0), usage);
    for (const QString& text : shown) {
        QVERIFY2(result.help.contains(text),
                 qPrintable(text + QStringLiteral(" in ") + result.help));
    }
    for (const QString& text : notShown) {
        QVERIFY2(!result.help.contains(text),
                 qPrintable(text + QStringLiteral(" in ") + result.help));
    }
    if (arguments.contains(QStringLiteral("report"))) {
        // The plate text is a LIKE pattern: its wildcards are said.
        const QString help = result.help.simplified();
        QVERIFY2(help.contains(QStringLiteral("the plates containing TEXT, where % matches any "
                                              "text and _ any one character")),
                 qPrintable(help));
    }
}

// The report's own options mix with the global ones; the request comes out whole.
void CommandLineTest::reportRequest() {
    // The global --data-dir stands between report options, and --to uses the = form.
    const CommandLine line =
        ParseCommandLine({"tripstation", "report", "summary", "--data-dir", "/srv/站点", "--from",
                          "2024-05-01 07:00:00", "--to=2024-05-01 19:00:00", "--device", "东区1号",
                          "--plate", "A%1", "--out", "月报.XLS"});
    QCOMPARE(int(line.action), int(CommandLine::Action::Report));
    QCOMPARE(line.dataDir, QStringLiteral("/srv/站点"));
    QCOMPARE(int(line.report.kind), int(reports::ReportRequest::Kind::Summary));
    // Times are parsed as a wall-clock date and time and compared through db::WallClock.
    QCOMPARE(line.report.from, db::WallClock(QDate(2024, 5, 1), QTime(7, 0)));
    QCOMPARE(line.report.to, db::WallClock(QDate(2024, 5, 1), QTime(19, 0)));
    QCOMPARE(line.report.device, QStringLiteral("东区1号"));
    // The % in the plate text is kept as it is, for the LIKE pattern.
    QCOMPARE(line.report.plate, QStringLiteral("A%1"));
    QCOMPARE(line.report.out, QStringLiteral("月报.XLS"));
    // An upper-case .XLS name still gives the Xls output.
    QCOMPARE(int(line.report.output), int(reports::ReportRequest::Output::Xls));
}

// How long `discover` waits: 1000 ms unless given, and only 1 to 60000 ms.
void CommandLineTest::discoverTimeout_data() {
    QTest::addColumn<QStringList>("arguments");  // after "discover"
    QTest::addColumn<int>("timeoutMs");          // 0: refused

    QTest::newRow("default") << QStringList{} << 1000;
    QTest::newRow("lowest") << QStringList{"--timeout", "1"} << 1;
    QTest::newRow("=form") << QStringList{"--timeout=2500"} << 2500;
    QTest::newRow("highest") << QStringList{"--timeout", "60000"} << 60000;
    // 0, negative values and 60001 fall outside 1 to 60000 and are refused.
    QTest::newRow("zero") << QStringList{"--timeout", "0"} << 0;
    QTest::newRow("negative") << QStringList{"--timeout=-5"} << 0;
    QTest::newRow("too long") << QStringList{"--timeout", "60001"} << 0;
    // Units are not accepted; the value must be a bare whole number.
    QTest::newRow("not a number") << QStringList{"--timeout", "1s"} << 0;
    QTest::newRow("empty") << QStringList{"--timeout="} << 0;
    // Giving it twice is refused even when each value alone would be valid.
    QTest::newRow("twice") << QStringList{"--timeout", "5", "--timeout", "6"} << 0;
}

void CommandLineTest::discoverTimeout() {
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    // Here the program name is given without a path.
    const CommandLine result = ParseCommandLine(QStringList{"tripstation", "discover"} + arguments);
    if (timeoutMs == 0) {
        QCOMPARE(int(result.action), int(CommandLine::Action::Invalid));
        // Every timeout refusal starts with the same prefix naming discover and --timeout,
        // whatever the cause.
        QVERIFY2(result.error.startsWith(QStringLiteral("tripstation discover: --timeout")),
                 qPrintable(result.error));
    } else {
        QCOMPARE(int(result.action), int(CommandLine::Action::Discover));
        QCOMPARE(result.discoverTimeoutMs, timeoutMs);
    }
}

void CommandLineTest::refusalsSayWhatIsWrong_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");  // the whole text

    // Errors start with the program name, followed by the command once a command has been read.
    QTest::newRow("unknown option")
        << QStringList{"--verbose"} << "tripstation: unknown option: --verbose";
    // A single-dash word is also reported as an unknown option.
    QTest::newRow("unknown option after the folder")
        << QStringList{"--data-dir", "/srv/a", "-fast"} << "tripstation: unknown option: -fast";
    // A stray word before any command is an unknown command; after serve the same kind of word is
    // an unknown argument.
    QTest::newRow("stray word") << QStringList{"station.db"}
                                << "tripstation: unknown command: station.db";
    // A missing value before a command reads needs a value, while an empty value after serve reads
    // needs a folder.
    QTest::newRow("folder without value")
        << QStringList{"--data-dir"} << "tripstation: --data-dir needs a value";
    QTest::newRow("folder empty") << QStringList{"serve", "--data-dir="}
                                  << "tripstation serve: --data-dir needs a folder";
    QTest::newRow("serve, unknown option")
        << QStringList{"serve", "--fast=1"} << "tripstation serve: unknown option: --fast=1";
    QTest::newRow("serve, stray word")
        << QStringList{"serve", "report"} << "tripstation serve: unknown argument: report";
    // The repeat is reported under the command it follows.
    QTest::newRow("folder twice") << QStringList{"--data-dir", "/a", "serve", "--data-dir=/b"}
                                  << "tripstation serve: --data-dir is given twice";
    // Only the unknown option is named, not the value that follows it.
    QTest::newRow("report, unknown option") << QStringList{"report", "summary", "--color", "red"}
                                            << "tripstation report: unknown option: --color";
    // --out at the very end has no value.
    QTest::newRow("report, value missing") << QStringList{"report", "summary",
                                                          "--from", "2024-05-01 07:00:00",
                                                          "--to",   "2024-05-01 19:00:00",
                                                          "--out"}
                                           << "tripstation report: --out needs a value";
    QTest::newRow("discover, timeout out of range")
        << QStringList{"discover", "--timeout", "0"}
        << "tripstation discover: --timeout: \"0\" is not a number of milliseconds from 1 to "
           "60000";
    QTest::newRow("discover, timeout twice")
        << QStringList{"discover", "--timeout=5", "--timeout=6"}
        << "tripstation discover: --timeout is given twice";
    // Hour 25 is refused, and the message gives the expected form.
    QTest::newRow("report, bad time")
        << QStringList{"report", "summary",
                       "--from", "2024-05-01 25:00:00",
                       "--to",   "2024-05-01 19:00:00",
                       "--out",  "a.csv"}
        << "tripstation report: --from: \"2024-05-01 25:00:00\" is not a time of the form "
           "yyyy-mm-dd HH:MM:SS";
}

void CommandLineTest::refusalsSayWhatIsWrong() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tripstation")} + arguments);
    QCOMPARE(int(result.action), int(CommandLine::Action::Invalid));
    // The whole text must match, not just a prefix.
    QCOMPARE(result.error, error);
}

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
