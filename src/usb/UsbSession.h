#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <optional>

#include "devices/DeviceCombo.h"
#include "usb/DiskExport.h"
#include "usb/DiskImport.h"

namespace station {
class Prompter;
class StatusLine;
namespace devices {
class ConfigRepository;
}
}  // namespace station

namespace station::usb {

class DiskFormatter;
class DiskImportRunner;
class RemovableVolumes;
class UsbRepository;

struct UsbSessionServices {
    RemovableVolumes& volumes;
    devices::ConfigRepository& configs;
    UsbRepository& repository;
    DiskImportRunner& imports;
    Prompter& prompter;
    StatusLine& status;
    QString photoRoot;  // the data folder's PIC
};

// What the USB page shows and does: the disk in use, the terminal whose data is exchanged and its
// last-read time, the import button's state, the export. Main thread; the page only mirrors it.
class UsbSession : public QObject {
    Q_OBJECT
public:
    explicit UsbSession(const UsbSessionServices& services, QObject* parent = nullptr);
    // Asks a running import to stop and waits for it.
    ~UsbSession() override;

    // The disk in use: the first removable volume of the latest listing that found one.
    QString usbRoot() const { return m_usbRoot; }
    QString usbFileSystem() const { return m_usbFileSystem; }
    QStringList driveEntries() const { return m_driveEntries; }
    // The root is a folder of a volume the latest listing found.
    bool diskPresent() const;

    const QList<devices::DeviceChoice>& deviceChoices() const { return m_choices; }
    int selectedDevice() const { return m_selected; }
    QDateTime lastRead() const { return m_lastRead; }

    bool fromExportFile() const { return m_fromExportFile; }
    void setFromExportFile(bool on) { m_fromExportFile = on; }
    ImportDestination destination() const { return m_destination; }
    void setDestination(ImportDestination destination) { m_destination = destination; }

    bool isRunning() const { return m_running; }
    bool cancelRequested() const { return m_cancel.load(); }

    // Lists the removable volumes anew; the first one becomes the disk in use, none keeps it.
    void ListUsbDrives();
    // Drives, the device list from Config (first entry) and its last-read time.
    void openPage();
    // The device list anew, the first entry selected; the last-read time is not reloaded.
    void refillDevices();
    // Selects an entry of the device list and loads its last-read time.
    void selectDevice(int index);
    // The operator set the pickers: stored at once for the selected terminal.
    void changeLastRead(const QDate& date, const QTime& time);
    // The import button, also pressed by a disk's arrival.
    void importClicked();

    void volumeArrived(const QString& root);
    void volumeRemoved(const QString& root);

    // The checks before the options dialog; nullopt: the dialog may be shown.
    std::optional<ExportRefusal> checkExport() const;
    // The export with the chosen options; every outcome is shown through the prompter.
    void exportToDisk(const ExportOptions& options, DiskFormatter& formatter);

signals:
    void drivesChanged();
    void devicesChanged();
    void lastReadChanged();
    // A disk arrived: the window shows the page.
    void showPageRequested();
    void runningChanged(bool running);
    void progress(int done, int total);

private:
    void onImportFinished(const ImportOutcome& outcome);
    void onTerminalFound(const QString& name, const QDateTime& lastRead);
    std::optional<qint64> selectedId() const;

    UsbSessionServices m_services;
    QString m_usbRoot;
    QString m_usbFileSystem;
    QStringList m_driveEntries;
    QStringList m_listedRoots;
    QList<devices::DeviceChoice> m_choices;
    int m_selected = -1;
    QDateTime m_lastRead;
    bool m_fromExportFile = false;
    ImportDestination m_destination = ImportDestination::Computer;
    bool m_running = false;
    std::atomic<bool> m_cancel{false};
};

}  // namespace station::usb
