#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace station::test {

// The station program built with the tests.
QString StationProgram();

// The tests' own environment for the program: offscreen, and the database password variable
// set only when one is given.
QProcessEnvironment ProgramEnvironment(const std::optional<QString>& password = std::nullopt);

// Kills a process the test left running after a failure.
struct KillOnExit {
    QProcess& process;
    ~KillOnExit();
};

struct ProgramResult {
    int status = -1;  // -1 when it crashed or did not finish
    QString out;
    QString err;
};

// Runs a program to its end; its standard input is a pipe, not a terminal.
ProgramResult RunProgram(const QStringList& arguments,
                         const QProcessEnvironment& environment = ProgramEnvironment(),
                         const QString& program = StationProgram());

// Starts `tripstation serve` on a data folder with its output going to the file `outputPath` (a
// pipe that nobody reads would stop it once full); true once it says its servers are on.
bool StartServe(QProcess& serve, const QString& dataFolder, const QString& outputPath,
                const QProcessEnvironment& environment = ProgramEnvironment());

// A loopback port that was free a moment ago.
quint16 FreePort();

}  // namespace station::test
