#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace station {

// Parses `arguments` (the program's name first) with `parser`. Empty when they parse, else what
// is wrong, naming the word as it was written: "unknown option: --fast", "--out needs a value".
QString ParseCommandOptions(QCommandLineParser& parser, const QStringList& arguments);

}  // namespace station
