/*
 * Finds the mounted removable volumes by reading the kernel mount table, keeping the entries whose
 * block device sysfs marks as removable or places below a USB bus, and naming each one's file
 * system and label with libblkid. MountVolumes keeps the table open and rescans it whenever a
 * QSocketNotifier reports the descriptor's exception condition. Each rescan compares the sorted
 * removable mount points with the set from the previous reading, then emits removals followed by
 * arrivals. The constructor seeds that set, so volumes already mounted at start produce no
 * arrival.
 */
#include "usb/MountVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace station::usb {

namespace {

// Mount tables write a blank, a tab, a line break and a backslash as three octal digits.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits, so "my\040disk" becomes "my disk". A
        // backslash without three valid octal digits after it is copied as it stands. The bytes
        // are decoded as UTF-8 only at the end, so the escaped bytes of one character join up
        // again.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Gives empty both when the file cannot be opened and when it holds only whitespace. Because of
// the trim, a sysfs flag ending in a newline still compares equal to "1".
QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().trimmed();
}

// Rewinds first because the same open descriptor is read again on every rescan. Stops at end of
// file or at the first read error, and gives whatever was read up to then.
QByteArray ReadWhole(int fd) {
    QByteArray text;
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return text;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, n);
    }
    return text;
}

// The size is the block count times the fragment size, computed in 64 bits: 7,800,000 blocks of
// 4,096 bytes give 31,948,800,000. Gives zero when statvfs fails.
qint64 TotalBytes(const QString& mountPoint) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &info) != 0) {
        return 0;
    }
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

}  // namespace

// Splitting after simplified() is sound because blanks inside a field are escaped. The type and
// source are found relative to the "-" separator, however many optional fields a line has.
QList<MountEntry> ParseMountInfo(const QByteArray& text) {
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        // id, parent, major:minor, root, mount point, options, [optional fields], -, type, source
        if (dash < 6 || dash + 2 >= fields.size()) {
            // An empty line or a line without a separator gives an index of -1 and is dropped
            // here. So is a line too short to hold both fields after the separator.
            continue;
        }
        MountEntry entry;
        entry.device = QString::fromLatin1(fields[2]);
        entry.mountPoint = Unescape(fields[4]);
        entry.fsType = Unescape(fields[dash + 1]);
        entry.source = Unescape(fields[dash + 2]);
        entries.append(entry);
    }
    return entries;
}

// Resolves the dev/block/major:minor link to the device's real sysfs directory. When it does not
// resolve, the device counts as not removable.
bool IsRemovableBlockDevice(const QString& sysRoot, const QString& device) {
    const QFileInfo link(QDir(sysRoot).filePath(QStringLiteral("dev/block/") + device));
    const QString devicePath = link.canonicalFilePath();
    if (devicePath.isEmpty()) {
        return false;
    }
    QString diskPath = devicePath;
    // A partition has a partition file and its disk's directory as parent, so for
    // .../block/sdb/sdb1 the flag is read from .../block/sdb.
    if (QFileInfo::exists(QDir(devicePath).filePath(QStringLiteral("partition")))) {
        diskPath = QFileInfo(devicePath).path();
    }
    if (ReadSmallFile(QDir(diskPath).filePath(QStringLiteral("removable"))) == "1") {
        return true;
    }
    // USB disks that say they are fixed still hang off a USB bus.
    const QStringList parts = devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Any path component starting with "usb" counts, so a disk below a USB host or port directory
    // qualifies even when its removable flag is 0.
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& part) { return part.startsWith(QLatin1String("usb")); });
}

// Asks libblkid only for the superblock label, type and version. A probe that cannot be created
// gives nullopt; once created, the probe is freed on every path below.
std::optional<FileSystemProbe> ProbeFileSystem(const QString& devicePath) {
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(devicePath).constData());
    if (!probe) {
        return std::nullopt;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(
        probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    std::optional<FileSystemProbe> result;
    // Only a return of 0 fills the result. Any other return leaves nullopt, and so does a probe
    // with no TYPE value.
    if (blkid_do_safeprobe(probe) == 0) {
        auto value = [probe](const char* name) {
            const char* data = nullptr;
            if (blkid_probe_lookup_value(probe, name, &data, nullptr) == 0 && data) {
                return QString::fromUtf8(data);
            }
            return QString();
        };
        const QString type = value("TYPE");
        const QString version = value("VERSION");
        // A vfat volume whose VERSION is "FAT16" is named "FAT16", while any other type, such as
        // "exfat", is upper-cased to "EXFAT".
        if (!type.isEmpty()) {
            FileSystemProbe found;
            found.label = value("LABEL");
            // A FAT volume is named by its FAT version, as "FAT32".
            found.name = type == QLatin1String("vfat") && version.startsWith(QLatin1String("FAT"))
                             ? version
                             : type.toUpper();
            result = found;
        }
    }
    blkid_free_probe(probe);
    return result;
}

MountVolumes::MountVolumes(QString mountInfoPath, QString sysRoot, QObject* parent)
    : RemovableVolumes(parent),
      m_mountInfoPath(std::move(mountInfoPath)),
      m_sysRoot(std::move(sysRoot)) {
    // The table is opened once and kept for the object's life. When opening fails there is no
    // notifier, so rescan runs only when called, and each reading opens the file by path.
    m_fd = ::open(QFile::encodeName(m_mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        // The kernel marks the table's descriptor with POLLPRI on each mount and unmount.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MountVolumes::rescan);
    }
    // Seeds the known set with what is mounted now, so rescan signals only changes made after
    // construction.
    for (const MountEntry& entry : removableEntries()) {
        m_known.insert(entry.mountPoint);
    }
}

MountVolumes::~MountVolumes() {
    // The notifier is deleted before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

QList<MountEntry> MountVolumes::removableEntries() {
    // Reading through the watched descriptor also clears its change mark.
    const QByteArray text = m_fd >= 0 ? ReadWhole(m_fd) : ReadSmallFile(m_mountInfoPath);
    QList<MountEntry> removable;
    for (const MountEntry& entry : ParseMountInfo(text)) {
        if (IsRemovableBlockDevice(m_sysRoot, entry.device)) {
            removable.append(entry);
        }
    }
    // Sorting by mount point fixes both the order volumes() lists and the order rescan announces
    // arrivals in.
    std::sort(removable.begin(), removable.end(),
              [](const MountEntry& a, const MountEntry& b) { return a.mountPoint < b.mountPoint; });
    return removable;
}

QList<VolumeInfo> MountVolumes::volumes() {
    QList<VolumeInfo> result;
    for (const MountEntry& entry : removableEntries()) {
        VolumeInfo volume;
        volume.root = entry.mountPoint;
        volume.totalBytes = TotalBytes(entry.mountPoint);
        // Probes the mount source, such as /dev/sdb1. When that fails, the mount table's type is
        // used upper-cased, with no label.
        if (const auto probe = ProbeFileSystem(entry.source)) {
            volume.label = probe->label;
            volume.fileSystem = probe->name;
        } else {
            volume.fileSystem = entry.fsType.toUpper();
        }
        result.append(volume);
    }
    return result;
}

void MountVolumes::rescan() {
    QSet<QString> now;
    QStringList order;
    for (const MountEntry& entry : removableEntries()) {
        now.insert(entry.mountPoint);
        order.append(entry.mountPoint);
    }
    // m_known takes the new reading before any signal goes out, so a connected slot sees the
    // current set.
    const QSet<QString> before = std::exchange(m_known, now);
    // Removals go out first, in the set's unspecified order. A mount point present in both
    // readings gives no signal, even if it was remounted in between.
    for (const QString& root : before) {
        if (!now.contains(root)) {
            emit volumeRemoved(root);
        }
    }
    // Arrivals follow in mount-point order. For example, before {/media/a} and now {/media/a,
    // /media/b}, only volumeArrived("/media/b") is emitted.
    for (const QString& root : std::as_const(order)) {
        if (!before.contains(root)) {
            emit volumeArrived(root);
        }
    }
}

}  // namespace station::usb
