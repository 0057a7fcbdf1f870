#pragma once

#include <QString>
#include <QStringList>

namespace station {

struct CommandLine {
    enum class Action { RunWindow, Serve, Report, ShowHelp, ShowVersion, Invalid };
    Action action = Action::RunWindow;
    QString dataDir;
    QStringList reportArguments;  // for Report: the words after "report", --data-dir taken out
    QString error;                // for Invalid
};

CommandLine ParseCommandLine(const QStringList& arguments);
QString CommandLineHelp();
// The four version numbers joined with ".", as the about box shows them.
QString VersionText();

}  // namespace station
