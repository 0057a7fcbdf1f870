#pragma once

#include <QString>

#include "app/ImportDiskCommand.h"
#include "reports/ReportCommand.h"

namespace station {

// What the program was asked to do. The global options (--data-dir) stand before or after the
// command word; --help after a command asks for that command's usage.
struct CommandLine {
    enum class Action {
        RunWindow,
        Serve,
        Report,
        ImportDisk,
        ImportCards,
        Discover,
        ShowHelp,
        ShowVersion,
        Invalid
    };
    Action action = Action::RunWindow;
    QString dataDir;
    reports::ReportRequest report;  // for Report
    DiskImportRequest diskImport;   // for ImportDisk
    QString cardFile;               // for ImportCards
    int discoverTimeoutMs = 1000;   // for Discover: how long replies are awaited
    QString help;                   // for ShowHelp: the usage asked for
    QString error;                  // for Invalid: "tripstation[ command]: what is wrong"
};

CommandLine ParseCommandLine(const QStringList& arguments);
// The program's usage, without a command.
QString CommandLineHelp();
// The four version numbers joined with ".", as the about box shows them.
QString VersionText();

}  // namespace station
