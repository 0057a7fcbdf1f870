/*
 * Turns the program's argument list into one CommandLine result in two passes. A top-level
 * QCommandLineParser reads the global options and stops at the first positional word; a second
 * parser built for the chosen command then reads the words after it. SetUp builds both the parsers
 * that parse and the ones whose help text is shown, so the usage a user sees lists the same
 * options that are accepted. Each refusal becomes an Invalid result whose text carries the command
 * word when one was known. --help and --version end parsing before the data folder and the
 * command's own arguments are checked.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

#include "app/Version.h"
#include "common/CommandOptions.h"

namespace station {

namespace {

// None stands for no command word; ParseCommandLine then returns the default action, RunWindow.
enum class Command { None, Serve, Report, ImportDisk, ImportCards, Discover };

const QString kDataDir = QStringLiteral("data-dir");
const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");
const QString kFromExport = QStringLiteral("from-export");
const QString kCloud = QStringLiteral("cloud");
const QString kTimeout = QStringLiteral("timeout");
// Upper bound of --timeout for discover; the lower bound, 1, is checked beside it in
// ParseCommandLine.
constexpr int kMaxDiscoverTimeoutMs = 60000;

// These usage texts replace the first line of Qt's help text in UsageOf, one per command.
QString ProgramUsage() {
    return QStringLiteral(
        "Usage: tripstation [--data-dir DIR] [serve | report ... | import-disk FOLDER |\n"
        "                   import-cards FILE | discover]");
}

QString ServeUsage() {
    return QStringLiteral("Usage: tripstation serve [--data-dir DIR]");
}

QString ImportDiskUsage() {
    return QStringLiteral(
        "Usage: tripstation import-disk FOLDER [--from-export | --cloud] [--data-dir DIR]");
}

QString ImportCardsUsage() {
    return QStringLiteral("Usage: tripstation import-cards FILE [--data-dir DIR]");
}

QString DiscoverUsage() {
    return QStringLiteral("Usage: tripstation discover [--timeout MS]");
}

QString ReportUsage() {
    return QStringLiteral(
        "Usage: tripstation report detail|summary --from TIME --to TIME --out FILE\n"
        "                          [--device NAME] [--plate TEXT] [--data-dir DIR]");
}

// The parser of one command: the global options, --help, and the command's own.
void SetUp(QCommandLineParser& parser, Command command) {
    // With this mode a single-dash word such as -data-dir is read as the long option --data-dir,
    // while -h stays the short help option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Every parser, top-level or per command, accepts --data-dir, so it may stand before or after
    // the command word; ReadDataDir merges both and refuses a second value.
    parser.addOption(QCommandLineOption(
        kDataDir,
        QStringLiteral("keep the database, settings and photos in DIR (default: the program's "
                       "folder when writable, else ~/.local/share/tripstation)"),
        QStringLiteral("DIR")));
    // On the top-level parser, --help is checked only after the command word is known, so
    // "tripstation --help report" shows the report usage.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), kHelp}, QStringLiteral("show this text")));
    if (command != Command::None) {
        // A global option also after the command word; the program's help names it.
        QCommandLineOption version(kVersion, QStringLiteral("show the version"));
        version.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(version);
    }
    switch (command) {
        case Command::None:
            // Options after the command word belong to the command's parser.
            parser.setOptionsAfterPositionalArgumentsMode(
                QCommandLineParser::ParseAsPositionalArguments);
            // Only the top-level parser lists --version in its help; the command parsers accept it
            // hidden.
            parser.addOption(QCommandLineOption(kVersion, QStringLiteral("show the version")));
            parser.setApplicationDescription(QStringLiteral(
                "运输车记数系统: the station for card-swipe trip-counting terminals. Without a\n"
                "command it opens the station's window. Options go before or after the\n"
                "command; `tripstation COMMAND --help` shows a command's own."));
            // These positional entries only fill the help listing; the parser accepts any word,
            // and ParseCommandLine matches the command word itself.
            parser.addPositionalArgument(
                QStringLiteral("serve"),
                QStringLiteral("run the terminals' servers and the record store without a window"));
            parser.addPositionalArgument(
                QStringLiteral("report"),
                QStringLiteral("write the record detail or the trip summary of a time range"));
            parser.addPositionalArgument(
                QStringLiteral("import-disk"),
                QStringLiteral("import the records and photos of a USB disk or a copy of one"));
            parser.addPositionalArgument(
                QStringLiteral("import-cards"),
                QStringLiteral("add the vehicle cards of a command file, terminal database, "
                               "Access file or workbook"));
            parser.addPositionalArgument(
                QStringLiteral("discover"),
                QStringLiteral("list the terminals that answer on the local network adapters"));
            break;
        case Command::Serve:
            parser.setApplicationDescription(QStringLiteral(
                "Runs the terminals' servers and the record store without a window; status\n"
                "lines go to standard output with a time stamp. SIGINT and SIGTERM stop it.\n"
                "A protected database takes its password from TRIPSTATION_DB_PASSWORD, or asks\n"
                "for it when started on a terminal. Exit status 1 when it cannot start."));
            break;
        case Command::Report:
            // The report module supplies both the options and, later, ReadReportRequest, which
            // reads them back from this same parser.
            parser.setApplicationDescription(reports::ReportDescription());
            parser.addOptions(reports::ReportOptions());
            parser.addPositionalArgument(QStringLiteral("detail|summary"),
                                         QStringLiteral("the record detail or the trip summary"));
            break;
        case Command::ImportDisk:
            parser.setApplicationDescription(QStringLiteral(
                "Imports a terminal's records and photos from a mounted USB disk, or a folder\n"
                "that is a copy of one, as the window's import button does: from its Brumo.db\n"
                "(records newer than the terminal's last-read time), or with --from-export from\n"
                "its Export.cmd, else its DCIM photo folders. Runs beside a running station.\n"
                "Progress goes to standard error, the summary to standard output. SIGINT and\n"
                "SIGTERM stop the run; what was stored stays. Exit status 1 on any failure."));
            parser.addOption(QCommandLineOption(
                kFromExport,
                QStringLiteral("read Export.cmd, or the DCIM photo folders when it is missing")));
            parser.addOption(QCommandLineOption(
                kCloud, QStringLiteral("send the records of Brumo.db to the cloud platform "
                                       "([Cloud] in tripstation.ini) instead of this station")));
            parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                         QStringLiteral("the disk's mount point or a copy of it"));
            break;
        case Command::ImportCards:
            parser.setApplicationDescription(QStringLiteral(
                "Adds the vehicle cards of FILE to the card table as the window's menu entry\n"
                "\"导入车辆档案\" does, by the file's extension: .cmd (a command file; its\n"
                "\"SetMem\" lines also add a missing terminal), .db (a terminal's database), .mdb\n"
                "(table Employee of another card system), .xls or .xlsx (a workbook). Any other\n"
                "extension adds nothing. A card number already stored is left as it is. Prints\n"
                "the number of cards added on standard output; errors go to standard error.\n"
                "Runs beside a running station. SIGINT and SIGTERM stop the run; the cards\n"
                "added before stay. Exit status 1 on any failure or stop."));
            parser.addPositionalArgument(QStringLiteral("FILE"),
                                         QStringLiteral("the file to read the cards from"));
            break;
        case Command::Discover:
            parser.setApplicationDescription(QStringLiteral(
                "Searches every suitable network adapter once for terminals (raw Ethernet\n"
                "frames; needs root or cap_net_raw) and prints one line per terminal and\n"
                "adapter: machine code, IP address and adapter, separated by tabs, sorted by\n"
                "machine code. Status lines go to standard error with a time stamp. Needs no\n"
                "data folder or database; --data-dir is accepted and ignored. Exit status 0\n"
                "also when no terminal answers; 1 when no adapter could be searched."));
            // The value is checked for range in ParseCommandLine; when absent, CommandLine keeps
            // its default of 1000 ms.
            parser.addOption(QCommandLineOption(
                kTimeout,
                QStringLiteral("wait MS milliseconds for replies, 1 to 60000 (default 1000)"),
                QStringLiteral("MS")));
            break;
    }
}

// Builds a throwaway parser for the command only to take its help text. section from field 1 drops
// Qt's first line, which names the program by its path, and keeps every later line, so the result
// is our usage line followed by Qt's option and argument listing.
QString UsageOf(Command command) {
    QCommandLineParser parser;
    SetUp(parser, command);
    // Qt's first line names the program by its path; ours names it as it is typed.
    const QString usage = command == Command::Serve         ? ServeUsage()
                          : command == Command::Report      ? ReportUsage()
                          : command == Command::ImportDisk  ? ImportDiskUsage()
                          : command == Command::ImportCards ? ImportCardsUsage()
                          : command == Command::Discover    ? DiscoverUsage()
                                                            : ProgramUsage();
    return usage + QLatin1Char('\n') + parser.helpText().section(QLatin1Char('\n'), 1);
}

// Gives the Invalid result with a prefixed text, e.g. command "discover" and error "--timeout is
// given twice" give "tripstation discover: --timeout is given twice"; an empty command gives
// "tripstation: " plus the error.
CommandLine Refused(const QString& command, const QString& error) {
    CommandLine result;
    result.action = CommandLine::Action::Invalid;
    result.error = (command.isEmpty() ? QStringLiteral("tripstation: ")
                                      : QStringLiteral("tripstation %1: ").arg(command)) +
                   error;
    return result;
}

CommandLine ShowHelp(Command command) {
    CommandLine result;
    result.action = CommandLine::Action::ShowHelp;
    result.help = UsageOf(command);
    return result;
}

// The data folder option of one parser: empty when not given; false when given wrongly.
bool ReadDataDir(const QCommandLineParser& parser, QString* dataDir, QString* error) {
    const QStringList values = parser.values(kDataDir);
    if (values.size() > 1 || (!values.isEmpty() && !dataDir->isEmpty())) {
        *error = QStringLiteral("--data-dir is given twice");
        return false;
    }
    if (!values.isEmpty() && values.first().isEmpty()) {
        *error = QStringLiteral("--data-dir needs a folder");
        return false;
    }
    if (!values.isEmpty()) {
        *dataDir = values.first();
    }
    return true;
}

}  // namespace

QString VersionText() {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionPatch)
        .arg(kVersionBuild);
}

QString CommandLineHelp() {
    return UsageOf(Command::None);
}

// The first element names the program; it falls back to "tripstation" when the list is empty, and
// is put back in front of the command's words for the second parse.
CommandLine ParseCommandLine(const QStringList& arguments) {
    const QString program = arguments.value(0, QStringLiteral("tripstation"));
    QCommandLineParser top;
    SetUp(top, Command::None);
    // An error here comes before any command word is known, so the refusal carries no command
    // name.
    QString error = ParseCommandOptions(top, arguments);
    if (!error.isEmpty()) {
        return Refused(QString(), error);
    }
    const QStringList words = top.positionalArguments();
    Command command = Command::None;
    // Only the first positional word picks the command; the words after it, options included, go
    // to the command's parser.
    if (!words.isEmpty()) {
        if (words.first() == QLatin1String("serve")) {
            command = Command::Serve;
        } else if (words.first() == QLatin1String("report")) {
            command = Command::Report;
        } else if (words.first() == QLatin1String("import-disk")) {
            command = Command::ImportDisk;
        } else if (words.first() == QLatin1String("import-cards")) {
            command = Command::ImportCards;
        } else if (words.first() == QLatin1String("discover")) {
            command = Command::Discover;
        } else {
            // An unknown word is refused before --help is looked at, so "tripstation --help foo"
            // gives an error, not help.
            return Refused(QString(), QStringLiteral("unknown command: %1").arg(words.first()));
        }
    }
    // --help comes before --version, and both come before the data folder is checked, so a wrong
    // --data-dir does not block either.
    if (top.isSet(kHelp)) {
        return ShowHelp(command);
    }
    if (top.isSet(kVersion)) {
        CommandLine result;
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    CommandLine result;
    if (!ReadDataDir(top, &result.dataDir, &error)) {
        return Refused(QString(), error);
    }
    // Without a command word, the result keeps its default action, RunWindow, with the data folder
    // read so far.
    if (command == Command::None) {
        return result;
    }

    // The command word becomes the prefix of every later refusal, e.g. "tripstation import-disk:
    // ...".
    const QString name = words.first();
    QCommandLineParser parser;
    SetUp(parser, command);
    // Drops the command word and puts the program name in front, so the command parser sees the
    // same shape of list as the top-level parse.
    error = ParseCommandOptions(parser, QStringList{program} + words.mid(1));
    if (!error.isEmpty()) {
        return Refused(name, error);
    }
    // --help or --version after the command word wins over any wrong argument of the command.
    if (parser.isSet(kHelp)) {
        return ShowHelp(command);
    }
    if (parser.isSet(kVersion)) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    // Here dataDir may already hold the top-level value, which makes a second --data-dir after the
    // command word a duplicate.
    if (!ReadDataDir(parser, &result.dataDir, &error)) {
        return Refused(name, error);
    }
    // serve takes no words of its own; the first stray word is named in the refusal.
    if (command == Command::Serve) {
        if (!parser.positionalArguments().isEmpty()) {
            return Refused(
                name,
                QStringLiteral("unknown argument: %1").arg(parser.positionalArguments().first()));
        }
        result.action = CommandLine::Action::Serve;
        return result;
    }
    if (command == Command::Discover) {
        if (!parser.positionalArguments().isEmpty()) {
            return Refused(
                name,
                QStringLiteral("unknown argument: %1").arg(parser.positionalArguments().first()));
        }
        // toInt fails on text such as "1s" or an empty value; with the range check, "--timeout 0"
        // and "--timeout 60001" are refused and "--timeout 60000" is accepted.
        const QStringList values = parser.values(kTimeout);
        if (values.size() > 1) {
            return Refused(name, QStringLiteral("--timeout is given twice"));
        }
        if (!values.isEmpty()) {
            bool ok = false;
            const int ms = values.first().toInt(&ok);
            if (!ok || ms < 1 || ms > kMaxDiscoverTimeoutMs) {
                return Refused(name, QStringLiteral("--timeout: \"%1\" is not a number of "
                                                    "milliseconds from 1 to %2")
                                         .arg(values.first())
                                         .arg(kMaxDiscoverTimeoutMs));
            }
            result.discoverTimeoutMs = ms;
        }
        result.action = CommandLine::Action::Discover;
        return result;
    }
    if (command == Command::ImportDisk) {
        const QStringList folders = parser.positionalArguments();
        // Exactly one non-empty folder is needed; with no word the folder is asked for, and with
        // two words the second is named as unknown.
        if (folders.size() != 1 || folders.first().isEmpty()) {
            return Refused(name,
                           folders.isEmpty()
                               ? QStringLiteral("needs the folder of the disk")
                               : QStringLiteral("unknown argument: %1").arg(folders.value(1)));
        }
        // --cloud sends Brumo.db records only, so combining it with --from-export is refused
        // before any import starts.
        if (parser.isSet(kFromExport) && parser.isSet(kCloud)) {
            return Refused(name, QStringLiteral("--cloud takes the records of Brumo.db only; it "
                                                "cannot go with --from-export"));
        }
        result.action = CommandLine::Action::ImportDisk;
        result.diskImport = {folders.first(), parser.isSet(kFromExport), parser.isSet(kCloud)};
        return result;
    }
    if (command == Command::ImportCards) {
        const QStringList files = parser.positionalArguments();
        if (files.size() != 1 || files.first().isEmpty()) {
            return Refused(name, files.isEmpty()
                                     ? QStringLiteral("needs the file to import")
                                     : QStringLiteral("unknown argument: %1").arg(files.value(1)));
        }
        result.action = CommandLine::Action::ImportCards;
        result.cardFile = files.first();
        return result;
    }
    // Report is the only command left here; ReadReportRequest checks detail|summary and the report
    // options, and fills error when it refuses.
    const std::optional<reports::ReportRequest> report = reports::ReadReportRequest(parser, &error);
    if (!report) {
        return Refused(name, error);
    }
    result.action = CommandLine::Action::Report;
    result.report = *report;
    return result;
}

}  // namespace station
