#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace station::usb {

// One mounted removable volume.
struct VolumeInfo {
    QString root;   // mount point
    QString label;  // empty when the volume has none
    qint64 totalBytes = 0;
    QString fileSystem;  // "FAT32", "NTFS", "EXFAT", ...
};

// The drive box line "root [label 7.45GB]": the whole capacity in units of 1024³ bytes, two
// decimals.
QString DriveEntryText(const VolumeInfo& volume);

// The removable volumes mounted now, and notices when one comes or goes. Lives on the main thread.
class RemovableVolumes : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Mounted removable volumes in mount-point order.
    virtual QList<VolumeInfo> volumes() = 0;

signals:
    void volumeArrived(const QString& root);
    void volumeRemoved(const QString& root);
};

}  // namespace station::usb
