// The command line and the version text.
#include <QTest>

#include "app/CommandLine.h"

using namespace station;

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void versionIsTheProjectVersion();
    void helpNamesEveryOption();
};

void CommandLineTest::parse_data() {
    QTest::addColumn<QStringList>("arguments");  // without the program name
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("dataDir");

    const int run = int(CommandLine::Action::RunWindow);
    const int help = int(CommandLine::Action::ShowHelp);
    const int version = int(CommandLine::Action::ShowVersion);
    const int invalid = int(CommandLine::Action::Invalid);

    QTest::newRow("nothing") << QStringList{} << run << "";
    QTest::newRow("--help") << QStringList{"--help"} << help << "";
    QTest::newRow("--version") << QStringList{"--version"} << version << "";
    QTest::newRow("--data-dir DIR")
        << QStringList{"--data-dir", "/srv/站点 1"} << run << "/srv/站点 1";
    QTest::newRow("--data-dir=DIR")
        << QStringList{"--data-dir=/srv/station"} << run << "/srv/station";
    QTest::newRow("relative DIR") << QStringList{"--data-dir", "data"} << run << "data";
    QTest::newRow("--data-dir without value") << QStringList{"--data-dir"} << invalid << "";
    QTest::newRow("--data-dir with empty value") << QStringList{"--data-dir", ""} << invalid << "";
    QTest::newRow("unknown option") << QStringList{"--verbose"} << invalid << "";
    QTest::newRow("stray word") << QStringList{"station.db"} << invalid << "";
    QTest::newRow("unknown after a good one")
        << QStringList{"--data-dir", "/srv/station", "--fast"} << invalid << "";
    QTest::newRow("version after data dir")
        << QStringList{"--data-dir=/x", "--version"} << version << "";
    // The data folder goes before or after the command, as with most tools.
    const int serve = int(CommandLine::Action::Serve);
    const int report = int(CommandLine::Action::Report);
    QTest::newRow("serve") << QStringList{"serve"} << serve << "";
    QTest::newRow("serve, folder after")
        << QStringList{"serve", "--data-dir", "/srv/a"} << serve << "/srv/a";
    QTest::newRow("serve, folder before")
        << QStringList{"--data-dir", "/srv/a", "serve"} << serve << "/srv/a";
    QTest::newRow("report, folder before")
        << QStringList{"--data-dir=/srv/a", "report", "detail"} << report << "/srv/a";
    QTest::newRow("two commands") << QStringList{"serve", "report"} << invalid << "";
}

void CommandLineTest::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, dataDir);

    const CommandLine result =
        ParseCommandLine(QStringList{QStringLiteral("/usr/bin/tripstation")} + arguments);
    QCOMPARE(int(result.action), action);
    if (result.action == CommandLine::Action::RunWindow ||
        result.action == CommandLine::Action::Serve ||
        result.action == CommandLine::Action::Report) {
        QCOMPARE(result.dataDir, dataDir);
    }
    // An invalid line always says what was wrong; a valid one carries no error.
    QCOMPARE(result.error.isEmpty(), result.action != CommandLine::Action::Invalid);
}

void CommandLineTest::versionIsTheProjectVersion() {
    QCOMPARE(VersionText(), QStringLiteral(STATION_PROJECT_VERSION));
    QCOMPARE(VersionText().split(QLatin1Char('.')).size(), 4);
}

void CommandLineTest::helpNamesEveryOption() {
    const QString help = CommandLineHelp();
    for (const char* option : {"--data-dir", "--help", "--version"}) {
        QVERIFY2(help.contains(QLatin1String(option)), option);
    }
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
