#include "usb/RemovableVolumes.h"

namespace station::usb {

// Capacity is shown in 1024³ units, for example 8000000000 bytes gives 7.45.
QString DriveEntryText(const VolumeInfo& volume) {
    const double gigabytes = double(volume.totalBytes) / 1024.0 / 1024.0 / 1024.0;
    return QStringLiteral("%1 [%2 %3GB]")
        .arg(volume.root, volume.label, QString::number(gigabytes, 'f', 2));
}

}  // namespace station::usb
