/*
 * Helpers that launch the station executable from tests. ProgramEnvironment builds the environment
 * that RunProgram and StartServe pass to the child. RunProgram waits for the child to exit and
 * collects both output streams, while StartServe leaves serve running and polls its output file.
 * KillOnExit wraps a QProcess so that an early return still kills the child.
 */
#include "support/ProgramRun.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

namespace station::test {

namespace {
const QString kPasswordVariable = QStringLiteral("TRIPSTATION_DB_PASSWORD");
}

QString StationProgram() {
    return QStringLiteral(STATION_EXECUTABLE);
}

QProcessEnvironment ProgramEnvironment(const std::optional<QString>& password) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program create its Qt objects without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The variable is removed first, so a password set in the test runner's own environment never
    // reaches the child when none is given.
    env.remove(kPasswordVariable);
    if (password) {
        env.insert(kPasswordVariable, *password);
    }
    return env;
}

KillOnExit::~KillOnExit() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

ProgramResult RunProgram(const QStringList& arguments, const QProcessEnvironment& environment,
                         const QString& program) {
    QProcess process;
    KillOnExit guard{process};
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramResult result;
    // Two minutes. On timeout, status stays -1 and err holds the reason; the guard kills the
    // process when the function returns.
    if (!process.waitForFinished(120000)) {
        result.err = QStringLiteral("did not finish");
        return result;
    }
    // A crash also maps to -1, so only err tells a crash apart from a timeout.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

bool StartServe(QProcess& serve, const QString& dataFolder, const QString& outputPath,
                const QProcessEnvironment& environment) {
    serve.setStandardOutputFile(outputPath);
    serve.setProcessEnvironment(environment);
    serve.start(StationProgram(),
                {QStringLiteral("serve"), QStringLiteral("--data-dir"), dataFolder});
    if (!serve.waitForStarted()) {
        return false;
    }
    const QByteArray on = QStringLiteral("服务已开启！").toUtf8();
    // qWaitFor polls for up to 15 seconds and processes events between tries. It reopens the file
    // each time to see what the program has written since the last try.
    return QTest::qWaitFor(
        [&] {
            QFile output(outputPath);
            return output.open(QIODevice::ReadOnly) && output.readAll().contains(on);
        },
        15000);
}

// Listening on port 0 makes the OS pick a free port. The listener closes when probe goes out of
// scope, so another process can take the port before the caller uses it.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace station::test
