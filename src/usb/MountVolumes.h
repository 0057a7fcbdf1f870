#pragma once

#include <QByteArray>
#include <QSet>
#include <optional>

#include "usb/RemovableVolumes.h"

class QSocketNotifier;

namespace station::usb {

// One line of a mount table in the kernel's mountinfo format.
struct MountEntry {
    QString device;      // "major:minor" of the mounted block device
    QString mountPoint;  // escapes (\040 for a blank) undone
    QString fsType;      // "vfat", "ntfs3", ...
    QString source;      // "/dev/sdb1", or what the file system was mounted from
};

QList<MountEntry> ParseMountInfo(const QByteArray& text);

// Whether the block device "major:minor" is removable as the sysfs tree under `sysRoot` tells:
// the `removable` flag of the device or, for a partition, of its disk, or a USB bus in the
// device's path.
bool IsRemovableBlockDevice(const QString& sysRoot, const QString& device);

struct FileSystemProbe {
    QString label;
    QString name;  // "FAT32" for FAT32, else the type in upper case ("NTFS", "EXFAT", "FAT16")
};

// Reads the label and the file-system type of a device or an image file; nullopt when it cannot
// be read or holds no known file system.
std::optional<FileSystemProbe> ProbeFileSystem(const QString& devicePath);

// The mounted removable volumes of this machine: the mount table, sysfs and libblkid. Hears
// mounts and unmounts by watching the mount table for a change.
class MountVolumes final : public RemovableVolumes {
    Q_OBJECT
public:
    explicit MountVolumes(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                          QString sysRoot = QStringLiteral("/sys"), QObject* parent = nullptr);
    ~MountVolumes() override;

    QList<VolumeInfo> volumes() override;
    // Reads the table again and signals each removable volume that came or went since the last
    // reading.
    void rescan();

private:
    QList<MountEntry> removableEntries();

    QString m_mountInfoPath;
    QString m_sysRoot;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QSet<QString> m_known;  // mount points of the last reading
};

}  // namespace station::usb
