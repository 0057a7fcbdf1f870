#include "common/CommandOptions.h"

#include <QCommandLineParser>

namespace station {

namespace {

// The option's name as the parser knows it: without its dashes and its "=value".
QString OptionName(const QString& argument) {
    qsizetype start = 0;
    while (start < argument.size() && start < 2 && argument.at(start) == QLatin1Char('-')) {
        ++start;
    }
    return argument.mid(start).section(QLatin1Char('='), 0, 0);
}

}  // namespace

QString ParseCommandOptions(QCommandLineParser& parser, const QStringList& arguments) {
    if (parser.parse(arguments)) {
        return {};
    }
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        for (const QString& argument : arguments.mid(1)) {
            if (argument == QLatin1String("--")) {
                break;
            }
            if (argument.startsWith(QLatin1Char('-')) && OptionName(argument) == unknown.first()) {
                return QStringLiteral("unknown option: %1").arg(argument);
            }
        }
        return QStringLiteral("unknown option: %1").arg(unknown.first());
    }
    // An option that takes a value takes the next word whatever it is: only the last can lack one.
    const QString last = arguments.size() > 1 ? arguments.last() : QString();
    if (last.startsWith(QLatin1Char('-')) && !last.contains(QLatin1Char('='))) {
        return QStringLiteral("%1 needs a value").arg(last);
    }
    return parser.errorText();
}

}  // namespace station
