// A terminal for upgrades on loopback: the simulator with its communication module, a writable
// FTP server on the terminal's home folder, and a cloud FTP server holding the packages.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

#include "OpsFixture.h"
#include "common/StatusLine.h"
#include "ops/TerminalUpgrade.h"
#include "support/FtpServer.h"

namespace station::test {

// One message the simulated terminal received: on which service, its command and its text.
struct Received {
    // Which service the message came in on; received() uses "main" when the log entry names none.
    QString service;  // "main" or "module"
    QString command;
    QString text;  // EXEC's command line
    // Defaulted equality lets tests compare whole lists of Received values with QCOMPARE.
    bool operator==(const Received&) const = default;
};

// QTest calls this overload to print a Received when a comparison fails: service, command and text
// joined by spaces, in a string that QTest::toString allocates and QTest frees.
inline char* toString(const Received& r) {
    return QTest::toString(r.service + QLatin1Char(' ') + r.command + QLatin1Char(' ') + r.text);
}

class UpgradeTerminal {
public:
    // Runs before any member is destroyed, so the simulator stops while its FTP servers, folders
    // and log still exist. It tries terminate first and uses kill only if the process has not
    // exited within five seconds.
    ~UpgradeTerminal() {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            if (!m_sim.waitForFinished(5000)) {
                m_sim.kill();
                m_sim.waitForFinished(5000);
            }
        }
    }

    // The simulator reporting `appVer`, with `options` (e.g. --module-off); the FTP servers.
    bool start(const QString& appVer, const QStringList& options = {}) {
        // If a temporary folder could not be created, start fails before any server or process is
        // launched.
        if (!home.isValid() || !cloud.isValid() || !work.isValid()) {
            return false;
        }
        // Both FTP servers must be up before the simulator starts; if either fails to start, start
        // fails.
        if (!terminalFtp.start(home.path(), QStringLiteral("root"), QStringLiteral("tormel58")) ||
            !cloudFtp.start(cloud.path(), QStringLiteral("user2"), QStringLiteral("lomu475"))) {
            return false;
        }
        // Only stderr is forwarded, so stdout stays readable below for the READY lines.
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Ports of 0 let the simulator choose free ports and report them. Every message it handles
        // is logged as JSON lines to logPath(), which received() reads.
        m_sim.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim"),
                        QStringLiteral("terminal"), QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--module-port"), QStringLiteral("0"),
                        QStringLiteral("--machine"), kTerminal, QStringLiteral("--home"),
                        home.path(), QStringLiteral("--app-ver"), appVer, QStringLiteral("--quiet"),
                        QStringLiteral("--log"), logPath()} +
                options);
        if (!m_sim.waitForStarted(5000)) {
            return false;
        }
        // "READY terminal udp 127.0.0.1:PORT", then "READY module udp 127.0.0.1:PORT"
        while (modulePort == 0) {
            while (!m_sim.canReadLine()) {
                if (!m_sim.waitForReadyRead(10000)) {
                    return false;
                }
            }
            const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
            const quint16 port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            if (line.startsWith(QLatin1String("READY terminal udp "))) {
                commandPort = port;
            } else if (line.startsWith(QLatin1String("READY module udp "))) {
                modulePort = port;
            }
        }
        // The module line is what ends the loop, so a missing terminal line shows up here as port
        // 0.
        return commandPort != 0;
    }

    // A file the cloud holds.
    void putCloud(const QString& name, const QByteArray& content) const {
        // Writes into the folder that cloudFtp serves. If the file cannot be opened, QVERIFY
        // records a failure and returns from this function.
        QFile file(cloud.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Lists plain files only, sorted by name, so tests can compare the list directly.
    QStringList homeFiles() const { return QDir(home.path()).entryList(QDir::Files, QDir::Name); }
    QByteArray homeFile(const QString& name) const {
        QFile file(home.filePath(name));
        // The "<missing>" text makes an absent file readable in a failed QCOMPARE instead of
        // showing as empty content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Points the upgrade at this fixture: both simulator UDP ports, the terminal FTP server with
    // the login it was started with, and the cloud FTP server on loopback. Add-on files are taken
    // from `addOnFolder`.
    ops::UpgradeSettings settings(const QString& addOnFolder) const {
        ops::UpgradeSettings s;
        s.terminal.commandPort = commandPort;
        s.terminal.modulePort = modulePort;
        s.terminal.ftpPort = terminalFtp.port();
        s.terminal.ftpUser = QStringLiteral("root");
        s.terminal.ftpPassword = QStringLiteral("tormel58");
        s.cloud = {QStringLiteral("127.0.0.1"), cloudFtp.port(), QStringLiteral("user2"),
                   QStringLiteral("lomu475")};
        s.addOnFolder = addOnFolder;
        // A 50 ms restart pause keeps the tests short.
        s.restartPauseMs = 50;
        return s;
    }

    // Everything the terminal received, in order.
    QList<Received> received() const {
        QList<Received> all;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return all;
        }
        // Each log line is one JSON object. A line that does not parse gives an empty object,
        // which the check below skips.
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            // Only entries with "dir" set to "in" and carrying a "msg" are counted; every other
            // entry is skipped.
            if (line.value(QStringLiteral("dir")).toString() != QLatin1String("in") ||
                !line.contains(QStringLiteral("msg"))) {
                continue;
            }
            const QJsonObject msg = line.value(QStringLiteral("msg")).toObject();
            // An entry without "svc" is counted as the main service.
            all << Received{line.value(QStringLiteral("svc")).toString(QStringLiteral("main")),
                            msg.value(QStringLiteral("CMD")).toString(),
                            msg.value(QStringLiteral("Text")).toString()};
        }
        return all;
    }

    QTemporaryDir home;   // the terminal's /home/root
    QTemporaryDir cloud;  // the cloud account's folder
    // Holds the simulator's log outside home, so the log never appears in homeFiles().
    QTemporaryDir work;
    FtpServer terminalFtp;
    FtpServer cloudFtp;
    // Both ports stay 0 until start() reads the READY lines.
    quint16 commandPort = 0;
    quint16 modulePort = 0;

private:
    QString logPath() const { return work.filePath(QStringLiteral("terminal.log")); }
    QProcess m_sim;
};

// A cloud FTP server whose data connections run at `rate` bytes per second (throttled_ftp.py).
class SlowFtp {
public:
    // Shuts down the same way as UpgradeTerminal: terminate first, then kill after five seconds.
    ~SlowFtp() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    bool start(const QString& root, int rate) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The script gets the folder to serve, the same login the cloud settings use, and the byte
        // rate.
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(STATION_SOURCE_DIR "/tests/ops/throttled_ftp.py"), root,
             QStringLiteral("user2"), QStringLiteral("lomu475"), QString::number(rate)});
        if (!m_process.waitForStarted(5000)) {
            return false;
        }
        // Waits up to ten seconds per read for the first line of output.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                return false;
            }
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        // The first line is expected to be "READY <port>". section keeps field 1 to the end, so
        // "READY 2121" gives 2121, and an unparsable line gives 0, which fails start.
        port = quint16(line.section(QLatin1Char(' '), 1).toUInt());
        return line.startsWith(QLatin1String("READY ")) && port != 0;
    }
    quint16 port = 0;

private:
    QProcess m_process;
};

// The station's upgrade over a fresh station whose selected terminal is the simulator.
struct UpgradeStation {
    // The order of steps matters. The simulator is registered first so it is the selected
    // terminal. Settings are then built with the temporary folder as add-on folder, `change` may
    // edit them, and only then is the upgrade constructed with them.
    explicit UpgradeStation(UpgradeTerminal& terminal,
                            const std::function<void(ops::UpgradeSettings&)>& change = {}) {
        station.registerTerminal(terminal.commandPort);
        ops::UpgradeSettings settings = terminal.settings(temp.path());
        if (change) {
            change(settings);
        }
        // Every status text is appended to statusLines, in order.
        QObject::connect(&status, &StatusLine::statusChanged,
                         [this](const QString& text) { statusLines << text; });
        upgrade = std::make_unique<ops::TerminalUpgrade>(
            ops::TerminalUpgrade::Services{*station.exchange, status, station.prompter}, settings);
    }
    QStringList dialogLines;
    // The returned callback appends each dialog text to dialogLines. It captures this, so the
    // UpgradeStation must outlive the callback.
    ops::TerminalUpgrade::DialogStatus dialog() {
        return [this](const QString& text) { dialogLines << text; };
    }

    OpsStation station;
    QTemporaryDir temp;  // the user's temporary folder
    StatusLine status;
    QStringList statusLines;
    // Declared last, so it is destroyed first, before the station, folder and status line it was
    // built with.
    std::unique_ptr<ops::TerminalUpgrade> upgrade;
};

}  // namespace station::test
