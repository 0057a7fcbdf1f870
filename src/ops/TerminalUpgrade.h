#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "common/SettingsFile.h"
#include "ops/UpgradeFtp.h"

namespace station {
class Prompter;
class StatusLine;
}  // namespace station
namespace station::link {
class CommandExchange;
}

namespace station::ops {

struct UpgradeSettings {
    TerminalAccess terminal;  // command and module ports, the terminal's FTP port and account
    FtpAccount cloud;         // the cloud server's FTP port and the package account
    // Where add-on modules are kept between attempts: a folder of this user's alone (created
    // 0700 when missing; one that others may write to, or a link, is refused).
    QString addOnFolder;
    int restartPauseMs = 5000;  // the pause after the restart before the version is read again
};

// Upgrades the software of the terminal selected in the network list: reads its version and
// proposes the package (prepare), then copies the package, the ticked add-ons and the script from
// the cloud FTP server to the terminal's FTP server and drives the terminal through stop, install
// and restart (run). Every outcome is told through the prompter and the status line; an attempt
// stops at its first failure and leaves the terminal in the state reached. Main thread only; the
// window keeps painting during every wait.
class TerminalUpgrade {
public:
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kScriptWaitMs = 5000;
    static constexpr int kRestartWaitMs = 10000;

    struct Services {
        link::CommandExchange& exchange;
        StatusLine& status;
        Prompter& prompter;
    };
    // What the dialog shows while files come down.
    using DialogStatus = std::function<void(const QString&)>;

    TerminalUpgrade(const Services& services, UpgradeSettings settings);

    // The checks and the version read. The package name to propose, or nothing when the attempt
    // ends here (already told).
    std::optional<QString> prepare();
    // One attempt for the terminal that prepare() read. `addOns`: the ticked add-on items, by
    // their place in the list. False when it was cancelled.
    bool run(const QString& packageName, const QList<int>& addOns,
             const DialogStatus& dialogStatus);
    // Asks the running attempt to stop. While files move, the transfer ends at once and nothing
    // more reaches the terminal; once the commands to the terminal have begun, they run to their
    // end (each bounded by its wait): a terminal stopped half-way would stay stopped.
    void cancel();
    // While on, the waits of the file transfers let user input through, so that a cancel button
    // can call cancel(); only for a caller that keeps an application-modal window up meanwhile.
    void setAdmitsInput(bool admits) { m_admitInput = admits; }

    QString address() const { return m_address; }

private:
    struct Reply {
        bool ended = false;  // a socket error (already shown) or another exchange running
        bool answered = false;
        QByteArray text;
        QString result;  // its "Result", as text
        QString appVer;
    };

    // Steps up to the closed connections; false when the attempt stopped (told).
    bool transfer(const QString& packageName, const QList<int>& addOns,
                  const DialogStatus& dialogStatus);
    // The failure of a file step, told.
    void tellTransferFailure(const FtpOutcome& failure, const QString& packageName);
    // Downloads `name` from the cloud, the dialog showing progress against the size last asked.
    FtpOutcome download(const QString& name, QIODevice& into, const DialogStatus& dialogStatus);
    void commandSequence();
    void currentSoftware();
    void olderSoftware();
    Reply send(quint16 port, const QByteArray& datagram, int waitMs);
    void pump() const;
    void tell(const QString& text);
    void status(const QString& text);
    void pause(int ms);

    Services m_s;
    UpgradeSettings m_settings;
    UpgradeFtp m_cloud;
    UpgradeFtp m_terminal;
    QString m_address;
    qint64 m_sizeAsked = 0;
    enum class Phase { Idle, Transfer, Commands };
    Phase m_phase = Phase::Idle;
    bool m_cancelRequested = false;
    bool m_admitInput = false;
};

}  // namespace station::ops
