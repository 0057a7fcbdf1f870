#include "app/CommandLine.h"

#include "app/Version.h"

namespace station {

QString VersionText() {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionPatch)
        .arg(kVersionBuild);
}

QString CommandLineHelp() {
    return QStringLiteral(
        "Usage: tripstation [--data-dir DIR]   (options go before or after the command)\n"
        "       tripstation serve [--data-dir DIR]\n"
        "       tripstation report detail|summary --from TIME --to TIME --out FILE\n"
        "                          [--device NAME] [--plate TEXT] [--data-dir DIR]\n"
        "\n"
        "运输车记数系统: the station for card-swipe trip-counting terminals.\n"
        "\n"
        "Commands:\n"
        "  (none)           open the station's window\n"
        "  serve            run the terminals' servers and the record store without a\n"
        "                   window; status lines go to standard output. A protected\n"
        "                   database takes its password from TRIPSTATION_DB_PASSWORD\n"
        "                   or asks for it on the terminal.\n"
        "  report           write the record detail or the trip summary of a time range\n"
        "                   to FILE, as .xls, .xlsx, .csv or .pdf by its extension, with\n"
        "                   the columns of the pages' exports. TIME is\n"
        "                   \"yyyy-mm-dd HH:MM:SS\"; both ends belong to the range.\n"
        "                   --device NAME keeps one terminal (by its configured name),\n"
        "                   --plate TEXT the plates containing TEXT, where % matches\n"
        "                   any text and _ any one character. Runs beside a running\n"
        "                   station; a protected database takes its password from\n"
        "                   TRIPSTATION_DB_PASSWORD. Exit status 1 on any error.\n"
        "\n"
        "Options:\n"
        "  --data-dir DIR   keep the database, settings and photos in DIR\n"
        "                   (default: the program's folder when writable,\n"
        "                   else ~/.local/share/tripstation)\n"
        "  --help           show this text\n"
        "  --version        show the version\n");
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine result;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (argument == QLatin1String("--version")) {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (argument == QLatin1String("--data-dir")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                result.action = CommandLine::Action::Invalid;
                result.error = QStringLiteral("--data-dir needs a folder");
                return result;
            }
            result.dataDir = arguments.at(++i);
            continue;
        }
        if (argument.startsWith(QLatin1String("--data-dir="))) {
            result.dataDir = argument.mid(int(qstrlen("--data-dir=")));
            continue;
        }
        // The command is the first word that is no option; options may stand on either side.
        const bool noCommandYet = result.action == CommandLine::Action::RunWindow;
        if (argument == QLatin1String("serve") && noCommandYet) {
            result.action = CommandLine::Action::Serve;
            continue;
        }
        if (argument == QLatin1String("report") && noCommandYet) {
            result.action = CommandLine::Action::Report;
            continue;
        }
        if (result.action == CommandLine::Action::Report) {
            result.reportArguments << argument;  // checked by the report command
            continue;
        }
        result.action = CommandLine::Action::Invalid;
        result.error = QStringLiteral("unknown argument: %1").arg(argument);
        return result;
    }
    return result;
}

}  // namespace station
