/*
 * Holds the USB page's state and drives disk import and export on the main thread. The constructor
 * wires DiskImportRunner's signals: progress to the status line, terminalFound and lastReadMoved
 * to the selection and last-read time, and finished to onImportFinished, which clears m_running
 * and shows the outcome. importClicked starts a run whose context points at m_cancel, or while
 * running asks whether to set it. The destructor sets m_cancel and waits. Drive listing, device
 * choices, last-read edits and export go through the injected services, and their errors surface
 * through the prompter.
 */
#include "usb/UsbSession.h"

#include <QFileInfo>

#include "common/Prompter.h"
#include "common/StatusLine.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "devices/ConfigRepository.h"
#include "usb/DiskFormatter.h"
#include "usb/DiskImportRunner.h"
#include "usb/RemovableVolumes.h"
#include "usb/UsbRepository.h"

namespace station::usb {

UsbSession::UsbSession(const UsbSessionServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_lastRead(db::ZeroDateTime()) {
    DiskImportRunner& imports = m_services.imports;
    connect(&imports, &DiskImportRunner::finished, this, &UsbSession::onImportFinished);
    connect(&imports, &DiskImportRunner::progress, this, [this](int done, int total) {
        // A total of 0 shows the bare count, for example "5" instead of "5/0".
        m_services.status.ShowStatus(total > 0 ? QStringLiteral("%1/%2").arg(done).arg(total)
                                               : QString::number(done));
        emit progress(done, total);
    });
    connect(&imports, &DiskImportRunner::terminalFound, this, &UsbSession::onTerminalFound);
    connect(&imports, &DiskImportRunner::lastReadMoved, this, [this](const QDateTime& value) {
        // The batch already stored the new time; it is only mirrored here without rereading
        // Config.
        m_lastRead = value;
        emit lastReadChanged();
    });
    connect(&imports, &DiskImportRunner::status, &m_services.status, &StatusLine::ShowStatus);
}

UsbSession::~UsbSession() {
    // m_cancel is set before waiting so a run that reads it can end early instead of running to
    // its end.
    m_cancel = true;
    m_services.imports.waitForFinished();
}

bool UsbSession::diskPresent() const {
    // A root that stays after its volume was removed fails here, because ListUsbDrives rebuilds
    // m_listedRoots.
    return !m_usbRoot.isEmpty() && m_listedRoots.contains(m_usbRoot) &&
           QFileInfo(m_usbRoot).isDir();
}

void UsbSession::ListUsbDrives() {
    const QList<VolumeInfo> volumes = m_services.volumes.volumes();
    m_driveEntries.clear();
    m_listedRoots.clear();
    for (const VolumeInfo& volume : volumes) {
        m_driveEntries.append(DriveEntryText(volume));
        m_listedRoots.append(volume.root);
    }
    // With no volumes the previous root and file system stay, but diskPresent turns false since
    // m_listedRoots is empty.
    if (!volumes.isEmpty()) {
        m_usbRoot = volumes.constFirst().root;
        m_usbFileSystem = volumes.constFirst().fileSystem;
    }
    emit drivesChanged();
}

void UsbSession::openPage() {
    ListUsbDrives();
    refillDevices();
    // refillDevices left 0 or -1 here; selectDevice then reloads that entry's last-read time.
    selectDevice(m_selected);
}

void UsbSession::refillDevices() {
    try {
        m_choices = devices::DeviceChoices(m_services.configs, false);
    } catch (const db::DbError& error) {
        // On a Config error the list is empty and the selection becomes -1.
        m_choices.clear();
        m_services.prompter.showError(error.text());
    }
    m_selected = m_choices.isEmpty() ? -1 : 0;
    emit devicesChanged();
}

std::optional<qint64> UsbSession::selectedId() const {
    if (m_selected < 0 || m_selected >= m_choices.size()) {
        return std::nullopt;
    }
    const std::optional<qint64> id = m_choices.at(m_selected).number;
    // A missing number, or a number of 0 or below, counts as no device.
    return id && *id > 0 ? id : std::nullopt;
}

void UsbSession::selectDevice(int index) {
    // An out-of-range index clears the selection. Without an id the shown last-read time stays as
    // it was.
    m_selected = index >= 0 && index < m_choices.size() ? index : -1;
    const std::optional<qint64> id = selectedId();
    if (!id) {
        return;
    }
    try {
        m_lastRead = m_services.repository.lastRead(*id);
    } catch (const db::DbError& error) {
        m_services.prompter.showError(error.text());
        return;
    }
    // This is emitted only after a successful read.
    emit lastReadChanged();
}

void UsbSession::changeLastRead(const QDate& date, const QTime& time) {
    const std::optional<qint64> id = selectedId();
    if (!id) {
        return;
    }
    const QDateTime value = db::WallClock(date, time);
    try {
        // The value is stored first and mirrored only on success, so m_lastRead never shows a
        // value that failed to store.
        m_services.repository.setLastRead(*id, value);
    } catch (const db::DbError& error) {
        m_services.prompter.showError(error.text());
        return;
    }
    m_lastRead = value;
}

void UsbSession::importClicked() {
    Prompter& prompter = m_services.prompter;
    // A press while running asks instead; Yes sets m_cancel, which the run sees through
    // context.cancel.
    if (m_running) {
        if (MessageBoxAuto(prompter, QStringLiteral("正在处理，是否停止读取数据?")) == mb::kIdYes) {
            m_cancel = true;
        }
        return;
    }
    // This is cleared before a new run so a cancel left from an earlier run does not stop it.
    m_cancel = false;
    if (!diskPresent()) {
        MessageBoxAuto(prompter, QStringLiteral("未检测到U盘！"));
        return;
    }
    ImportContext context;
    context.usbRoot = m_usbRoot;
    context.photoRoot = m_services.photoRoot;
    context.fromExportFile = m_fromExportFile;
    context.destination = m_destination;
    context.cancel = &m_cancel;
    // When start refuses, m_running stays false and no runningChanged is sent.
    if (!m_services.imports.start(context)) {
        return;  // no import joined yet: the button starts nothing
    }
    m_running = true;
    emit runningChanged(true);
}

void UsbSession::onImportFinished(const ImportOutcome& outcome) {
    m_running = false;
    emit runningChanged(false);
    Prompter& prompter = m_services.prompter;
    // Failed leaves m_cancel as it is; the next importClicked clears it before starting.
    switch (outcome.kind) {
        case ImportOutcome::Kind::Finished:
            m_cancel = false;
            m_services.status.ShowStatus(outcome.text);
            MessageBoxAuto(prompter, outcome.text, mb::kOk | mb::kIconInformation);
            break;
        case ImportOutcome::Kind::Refused:
            m_cancel = false;
            MessageBoxAuto(prompter, outcome.text, mb::kOk | mb::kIconInformation);
            break;
        case ImportOutcome::Kind::Failed:
            prompter.showError(outcome.text);
            break;
        case ImportOutcome::Kind::Silent:
            m_cancel = false;
            break;
    }
}

void UsbSession::onTerminalFound(const QString& name, const QDateTime& lastRead) {
    // The match is by name. With no match the selection stays, but the last-read time is still
    // replaced.
    for (int i = 0; i < m_choices.size(); ++i) {
        if (m_choices.at(i).name == name) {
            m_selected = i;
            emit devicesChanged();
            break;
        }
    }
    m_lastRead = lastRead;
    emit lastReadChanged();
}

void UsbSession::volumeArrived(const QString&) {
    m_services.status.ShowStatus(QStringLiteral("U盘已插入"));
    openPage();
    emit showPageRequested();
    // An arriving disk starts an import right after the page is refilled; if one is running, this
    // prompts instead.
    importClicked();
}

void UsbSession::volumeRemoved(const QString&) {
    // Relisting makes diskPresent false when the removed volume held the root in use.
    ListUsbDrives();
    m_services.status.ShowStatus(QStringLiteral("U盘已被拔出！"));
}

std::optional<ExportRefusal> UsbSession::checkExport() const {
    // With no valid selection CheckExport gets empty device text.
    const QString deviceText = m_selected >= 0 && m_selected < m_choices.size()
                                   ? m_choices.at(m_selected).name
                                   : QString();
    return CheckExport(diskPresent(), deviceText, m_usbFileSystem);
}

void UsbSession::exportToDisk(const ExportOptions& options, DiskFormatter& formatter) {
    Prompter& prompter = m_services.prompter;
    QString root = m_usbRoot;
    if (options.formatDisk) {
        const DiskFormatter::Result formatted = formatter.format(root);
        if (!formatted.done) {
            // A failed format with no message returns without showing anything.
            if (!formatted.message.isEmpty()) {
                prompter.showError(formatted.message);
            }
            return;
        }
        // The formatter may report a new root, which also becomes the disk in use.
        if (!formatted.root.isEmpty()) {
            root = formatted.root;
            m_usbRoot = root;
        }
    }
    ExportResult result;
    try {
        result = DiskExport(m_services.configs, m_services.repository)
                     .write(root, selectedId().value_or(0), options);
    } catch (const db::DbError& error) {
        prompter.showError(error.text());
        return;
    }
    // The error wins over the summary, and when both are empty nothing is shown.
    if (!result.error.isEmpty()) {
        prompter.showError(result.error);
    } else if (!result.summary.isEmpty()) {
        MessageBoxAuto(prompter, result.summary, mb::kOk | mb::kIconInformation);
    }
}

}  // namespace station::usb
