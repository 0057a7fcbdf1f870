/*
 * Drives one upgrade of a terminal using two FTP sessions and a datagram exchange. prepare() takes
 * the terminal selected in the network list, stores its address and reads its version to derive a
 * package name. run() then copies the package, the ticked add-ons and the script from the cloud
 * session to the terminal session, closes both sessions and, unless cancelled, sends the command
 * sequence. The phase field gates cancel(): only during Transfer does a request set the flag that
 * both UpgradeFtp sessions poll through their lambdas. Every step stops at its first failure,
 * after telling the user.
 */
#include "ops/TerminalUpgrade.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include "common/Gbk.h"
#include "common/Prompter.h"
#include "common/StatusLine.h"
#include "devices/THDInfo.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/UpgradeTexts.h"

namespace station::ops {

namespace {

// The add-on folder exists (made 0700 when missing), is no link, is ours and no one else may
// write to it.
bool PrivateFolder(const QString& path) {
    // An empty setting is refused before any file-system call is made.
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the path is examined as a link and fails the
    // S_ISDIR test instead of being followed.
    if (::lstat(native.constData(), &info) != 0) {
        const QString parent = QFileInfo(path).absolutePath();
        // Only a missing path (ENOENT) is created: the parents by mkpath and the folder itself by
        // mkdir with 0700. It is then examined again, so the final check sees what now exists. Any
        // other lstat error is a refusal.
        if (errno != ENOENT || !QDir().mkpath(parent) || ::mkdir(native.constData(), 0700) != 0 ||
            ::lstat(native.constData(), &info) != 0) {
            return false;
        }
    }
    // Accepted only as a real directory owned by the effective user with no group or other write
    // bit; for example, mode 0755 passes and 0775 fails on the 022 mask.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

// A name in the add-on folder that is no regular file (a link, a folder) is removed: a copy
// is kept only as a plain file, and nothing is read or written through a link.
bool PlainFileOrNothing(const QString& path) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // A missing name is acceptable, because the caller then downloads a fresh copy.
    if (::lstat(native.constData(), &info) != 0) {
        return errno == ENOENT;
    }
    if (S_ISREG(info.st_mode)) {
        return true;
    }
    // Links and other special files are unlinked so that a plain file can take their place; a
    // directory is refused rather than removed.
    return !S_ISDIR(info.st_mode) && ::unlink(native.constData()) == 0;
}

}  // namespace

// Both sessions share the same pump and the same cancel flag, so one cancel() stops whichever
// session is transferring.
TerminalUpgrade::TerminalUpgrade(const Services& services, UpgradeSettings settings)
    : m_s(services),
      m_settings(std::move(settings)),
      m_cloud([this] { pump(); }, [this] { return m_cancelRequested; }),
      m_terminal([this] { pump(); }, [this] { return m_cancelRequested; }) {}

// By default user input is excluded, so clicks cannot start another action during a wait;
// setAdmitsInput lets input through for a modal cancel button.
void TerminalUpgrade::pump() const {
    QCoreApplication::processEvents(m_admitInput ? QEventLoop::AllEvents
                                                 : QEventLoop::ExcludeUserInputEvents);
}

void TerminalUpgrade::cancel() {
    // Outside the Transfer phase the request is dropped, because commands already sent to the
    // terminal must run to their end.
    if (m_phase == Phase::Transfer) {
        m_cancelRequested = true;
    }
}

void TerminalUpgrade::tell(const QString& text) {
    MessageBoxAuto(m_s.prompter, text, 0);
}

void TerminalUpgrade::status(const QString& text) {
    m_s.status.StatusAndPump(text);
}

void TerminalUpgrade::pause(int ms) {
    QEventLoop loop;
    // A negative pause becomes zero. The local loop repaints but ignores input until the
    // single-shot timer quits it.
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

TerminalUpgrade::Reply TerminalUpgrade::send(quint16 port, const QByteArray& datagram, int waitMs) {
    // Terminals answer with the message sent back: a reply naming another command (or another
    // command line) is a late copy of an earlier answer, not this one's.
    const std::optional<link::Message> sent = link::Message::Parse(datagram);
    // This is the predicate exchangeDirect uses to accept a datagram. If either the sent or the
    // received text fails to parse, it accepts. It rejects only when both carry CMD (or Text) with
    // different values; for example, sent CMD A and received CMD B is dropped as a stale answer.
    const auto answers = [&sent](const QByteArray& text) {
        const std::optional<link::Message> reply = link::Message::Parse(text);
        if (!sent || !reply) {
            return true;
        }
        for (const QString& key : {QStringLiteral("CMD"), QStringLiteral("Text")}) {
            if (sent->contains(key) && reply->contains(key) &&
                sent->text(key) != reply->text(key)) {
                return false;
            }
        }
        return true;
    };
    const link::DirectReply direct =
        m_s.exchange.exchangeDirect(m_address, port, datagram, waitMs, answers);
    Reply reply;
    // Ended and Answered are separate outcomes; any other outcome leaves both false, which
    // commandSequence treats as silence.
    reply.ended = direct.outcome == link::DirectReply::Outcome::Ended;
    reply.answered = direct.outcome == link::DirectReply::Outcome::Answered;
    reply.text = direct.text;
    // Result and AppVer are read from the parsed answer; prepare() treats an empty AppVer as a
    // failed version read.
    reply.result = direct.answer.text(QStringLiteral("Result"));
    reply.appVer = direct.answer.text(QStringLiteral("AppVer"));
    return reply;
}

std::optional<QString> TerminalUpgrade::prepare() {
    const devices::THDInfo* entry = m_s.exchange.selectedEntry();
    if (!entry) {
        tell(QStringLiteral("请先选择设备!"));
        return std::nullopt;
    }
    if (entry->ipAddr.isEmpty()) {
        tell(QStringLiteral("设备未连接!"));
        return std::nullopt;
    }
    // The address is stored for send() and for the terminal FTP login, so run() relies on a
    // preceding prepare() for the same terminal.
    m_address = entry->ipAddr;
    const Reply version =
        send(m_settings.terminal.commandPort, upgrade_msg::kGetInfo, kReplyWaitMs);
    // An ended exchange has already shown its own error, so nothing more is told here.
    if (version.ended) {
        return std::nullopt;
    }
    if (version.appVer.isEmpty()) {
        m_s.prompter.showError(QStringLiteral("未能读取设备版本信息！"));
        return std::nullopt;
    }
    // The package name is derived from the version text, shown on the status line and returned as
    // the proposal.
    const QString package = UpgradePackageName(version.appVer);
    status(package);
    return package;
}

bool TerminalUpgrade::run(const QString& packageName, const QList<int>& addOns,
                          const DialogStatus& dialogStatus) {
    // The name is checked before any connection is made. Returning true marks this as a refusal
    // that was already told, not a cancel.
    if (!IsSafePackageName(packageName)) {
        tell(QStringLiteral("升级程序名称无效：") + packageName);
        return true;
    }
    // The flag is cleared and the phase set before the transfer, so a cancel() during it is
    // honoured. Both sessions are then closed whatever the outcome.
    m_cancelRequested = false;
    m_phase = Phase::Transfer;
    const bool copied = transfer(packageName, addOns, dialogStatus);
    m_cloud.close();
    m_terminal.close();
    // A cancel overrides a completed copy: no command reaches the terminal, and false reports the
    // cancel to the caller.
    if (m_cancelRequested) {
        m_phase = Phase::Idle;
        const QString cancelled = QStringLiteral("升级已取消");
        if (dialogStatus) {
            dialogStatus(cancelled);
        }
        status(cancelled);
        return false;
    }
    // From here on, cancel() is ignored; commands run only when every file arrived.
    m_phase = Phase::Commands;
    if (copied) {
        commandSequence();
    }
    m_phase = Phase::Idle;
    return true;
}

FtpOutcome TerminalUpgrade::download(const QString& name, QIODevice& into,
                                     const DialogStatus& dialogStatus) {
    // The size set by the preceding size() call is captured, so the progress text measures against
    // that file's length.
    const qint64 total = m_sizeAsked;
    return m_cloud.download(name, into, [&](qint64 done) {
        if (dialogStatus) {
            dialogStatus(DownloadProgressText(done, total));
        }
    });
}

void TerminalUpgrade::tellTransferFailure(const FtpOutcome& failure, const QString& packageName) {
    switch (failure.kind) {
        case FtpOutcome::Kind::NotFound:
            tell(QStringLiteral("未找到对应的升级版本：") + packageName);
            break;
        case FtpOutcome::Kind::TimedOut:
            tell(QStringLiteral("连接超时！"));
            break;
        default:
            tell(failure.text);
            break;
    }
}

bool TerminalUpgrade::transfer(const QString& packageName, const QList<int>& addOns,
                               const DialogStatus& dialogStatus) {
    // The add-on folder is checked only when add-ons were ticked.
    if (!addOns.isEmpty() && !PrivateFolder(m_settings.addOnFolder)) {
        tell(QStringLiteral("附属程序目录不可用：") + m_settings.addOnFolder);
        return false;
    }
    FtpOutcome step;
    // A blank cloud host is reported as a failed connection without contacting any server.
    if (m_settings.cloud.host.trimmed().isEmpty()) {
        step = {FtpOutcome::Kind::Failed, QStringLiteral("未设置云服务器地址（[Cloud] Server）")};
    } else {
        step = m_cloud.connect(m_settings.cloud);
    }
    // A cancel is not told here; run() reports it after the sessions are closed.
    if (step.kind == FtpOutcome::Kind::Cancelled) {
        return false;
    }
    if (!step.ok()) {
        tell(QStringLiteral("连接云服务器失败！\r\n") + step.text);
        return false;
    }
    step = m_terminal.connect(FtpAccount{m_address, m_settings.terminal.ftpPort,
                                         m_settings.terminal.ftpUser,
                                         m_settings.terminal.ftpPassword});
    if (step.kind == FtpOutcome::Kind::Cancelled) {
        return false;
    }
    if (!step.ok()) {
        tell(QStringLiteral("连接设备") + m_address + QStringLiteral("失败！\r\n") + step.text);
        return false;
    }
    if (dialogStatus) {
        dialogStatus(QStringLiteral("开始复制文件..."));
    }
    // Returns true when a step failed. A cancel stops silently; any other failure is told first.
    const auto failed = [&](const FtpOutcome& outcome) {
        if (outcome.ok()) {
            return false;
        }
        if (outcome.kind != FtpOutcome::Kind::Cancelled) {
            tellTransferFailure(outcome, packageName);
        }
        return true;
    };

    {
        // The package never touches disk: its size is asked, it is downloaded into the buffer,
        // rewound, and uploaded under the terminal's fixed package name.
        QBuffer package;
        package.open(QIODevice::ReadWrite);
        if (failed(m_cloud.size(packageName, m_sizeAsked)) ||
            failed(download(packageName, package, dialogStatus))) {
            return false;
        }
        package.seek(0);
        if (failed(m_terminal.upload(kTerminalPackageName, package))) {
            return false;
        }
    }

    // The list is sorted and then deduplicated, so each add-on moves once; for example, {2,0,2}
    // becomes {0,2}. Indices outside the caption list are skipped.
    QList<int> ticked = addOns;
    std::sort(ticked.begin(), ticked.end());
    ticked.erase(std::unique(ticked.begin(), ticked.end()), ticked.end());
    const QStringList captions = AddOnCaptions();
    for (const int item : std::as_const(ticked)) {
        if (item < 0 || item >= captions.size()) {
            continue;
        }
        const QString name = AddOnFileName(item);
        const QString local = QDir(m_settings.addOnFolder).filePath(name);
        // A non-plain name that could not be cleared stops the attempt.
        if (!PlainFileOrNothing(local)) {
            tell(QStringLiteral("附属程序目录不可用：") + m_settings.addOnFolder);
            return false;
        }
        // Copies are kept between attempts; a copy is downloaded again only when it is missing or
        // the user answers yes to the prompt.
        const bool fetch =
            !QFile::exists(local) ||
            MessageBoxAuto(m_s.prompter,
                           captions.at(item) + QStringLiteral("已存在，是否重新下载?"),
                           0) == mb::kIdYes;
        if (fetch) {
            // This call sets m_sizeAsked for this add-on's progress text.
            if (failed(m_cloud.size(name, m_sizeAsked))) {
                return false;
            }
            // A broken download never replaces the copy kept for later attempts.
            QSaveFile copy(local);
            if (!copy.open(QIODevice::WriteOnly)) {
                tell(copy.errorString());
                return false;
            }
            if (failed(download(name, copy, dialogStatus))) {
                copy.cancelWriting();
                return false;
            }
            if (!copy.commit()) {
                tell(copy.errorString());
                return false;
            }
        }
        // Whether fresh or kept, the add-on is uploaded from the local file.
        QFile copy(local);
        if (!copy.open(QIODevice::ReadOnly)) {
            tell(copy.errorString());
            return false;
        }
        if (failed(m_terminal.upload(name, copy))) {
            return false;
        }
    }

    // The script goes last, through memory like the package, under the same name on both servers.
    QBuffer script;
    script.open(QIODevice::ReadWrite);
    if (failed(download(kScriptName, script, dialogStatus))) {
        return false;
    }
    script.seek(0);
    if (failed(m_terminal.upload(kScriptName, script))) {
        return false;
    }
    if (dialogStatus) {
        dialogStatus(QStringLiteral("传输完成！"));
    }
    return true;
}

void TerminalUpgrade::commandSequence() {
    const quint16 command = m_settings.terminal.commandPort;
    status(QStringLiteral("开始授权..."));
    // Success is recognised by the reply text containing the OK marker; on failure, the raw reply
    // is shown on the status line, decoded from GBK.
    const Reply chmod = send(command, upgrade_msg::kChmodScript, kReplyWaitMs);
    if (chmod.ended) {
        return;
    }
    if (!chmod.text.contains(upgrade_msg::kResultOk)) {
        status(FromGbk(chmod.text));
        tell(QStringLiteral("授权失败!"));
        return;
    }
    // Only the communication module answers on its port; a socket error counts as silence.
    const Reply probe = send(m_settings.terminal.modulePort, upgrade_msg::kGetInfo, kReplyWaitMs);
    // An answer on the module port leads to the current-software path; silence leads to the
    // older-software path.
    if (probe.answered) {
        currentSoftware();
    } else {
        olderSoftware();
    }
}

void TerminalUpgrade::currentSoftware() {
    const quint16 command = m_settings.terminal.commandPort;
    const quint16 module = m_settings.terminal.modulePort;
    // The main program must confirm it has terminated before the install is sent to the module
    // port.
    const Reply exit = send(command, upgrade_msg::kExit, kReplyWaitMs);
    if (exit.ended) {
        return;
    }
    if (!exit.text.contains(upgrade_msg::kTerminated)) {
        status(FromGbk(exit.text));
        tell(QStringLiteral("主程序退出失败！"));
        return;
    }
    status(QStringLiteral("执行升级..."));
    // The install goes to the module port with the longer script wait, because the main program is
    // stopped.
    const Reply install = send(module, upgrade_msg::kRunScript, kScriptWaitMs);
    if (install.ended) {
        return;
    }
    if (!install.text.contains(upgrade_msg::kResultZero)) {
        status(FromGbk(install.text));
        tell(QStringLiteral("执行升级失败！"));
        return;
    }
    status(QStringLiteral("重启主程序..."));
    // The restart request gets the longest wait of the three.
    const Reply restart = send(module, upgrade_msg::kRunBrumo, kRestartWaitMs);
    if (restart.ended) {
        return;
    }
    if (!restart.text.contains(upgrade_msg::kRunBrumoZero)) {
        status(FromGbk(restart.text));
        tell(QStringLiteral("重启主程序失败！"));
        return;
    }
    // The pause, 5000 ms by default, gives the restarted program time before its version is read.
    pause(m_settings.restartPauseMs);
    status(QStringLiteral("检验升级结果..."));
    const Reply check = send(command, upgrade_msg::kGetInfo, kReplyWaitMs);
    if (check.ended) {
        return;
    }
    // Completion is reported once the version read is not ended; the version shown is whatever
    // AppVer came back.
    status(QStringLiteral("升级完成!"));
    tell(QStringLiteral("升级完成!,版本号为：") + check.appVer);
}

void TerminalUpgrade::olderSoftware() {
    const quint16 command = m_settings.terminal.commandPort;
    Reply last;
    // Three commands are sent in order. Only an ended exchange stops the loop; the answers are not
    // checked, and only the last Result is shown.
    for (const QByteArray& datagram :
         {upgrade_msg::kKillModule, upgrade_msg::kChmodModule, upgrade_msg::kInstallModule}) {
        last = send(command, datagram, kReplyWaitMs);
        if (last.ended) {
            return;
        }
    }
    status(last.result);
    tell(QStringLiteral("旧程序版本过低，需重启设备后，重新运行安装！"));
    // The terminal is told to reboot, and the user must run the upgrade again afterwards.
    const Reply reboot = send(command, upgrade_msg::kReboot, kReplyWaitMs);
    if (reboot.ended) {
        return;
    }
    status(QStringLiteral("等设备重启后，再运行升级！") + reboot.result);
}

}  // namespace station::ops
