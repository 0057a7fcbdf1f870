#pragma once

#include <QString>
#include <QStringList>

namespace station {

struct CommandLine {
    enum class Action { RunWindow, Serve, ShowHelp, ShowVersion, Invalid };
    Action action = Action::RunWindow;
    QString dataDir;
    QString error;  // for Invalid
};

CommandLine ParseCommandLine(const QStringList& arguments);
QString CommandLineHelp();
// The four version numbers joined with ".", as the about box shows them.
QString VersionText();

}  // namespace station
