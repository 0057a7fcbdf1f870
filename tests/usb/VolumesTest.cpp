// Removable volumes from a mount table, a sysfs tree and file-system images made by the tools.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "usb/MountVolumes.h"
#include "usb/RemovableVolumes.h"

using namespace station::usb;

namespace {

// A sysfs tree: /dev/block/<maj:min> links into /devices/..., as the kernel lays them out.
class FakeSysfs {
public:
    // The folder that holds dev/ and devices/; it is passed as the sysfs root.
    QString root() const { return m_dir.path(); }
    // A disk with one partition; `bus` is a path under devices/.
    void addDisk(const QString& bus, const QString& disk, const QString& diskDevice,
                 const QString& partDevice, bool removable) {
        // For example, disk sdb on a bus under usb1 gives devices/<bus>/block/sdb.
        const QString diskPath =
            m_dir.filePath(QStringLiteral("devices/") + bus + QStringLiteral("/block/") + disk);
        // The partition folder sits inside the disk folder and is named after the disk plus 1,
        // e.g. sdb/sdb1, so walking up from a partition reaches its disk.
        const QString partPath = diskPath + QLatin1Char('/') + disk + QLatin1Char('1');
        QVERIFY(QDir().mkpath(partPath));
        // Only the disk folder holds removable; the partition holds a partition file instead.
        write(diskPath + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
        write(partPath + QStringLiteral("/partition"), "1\n");
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("dev/block"))));
        // Links in dev/block resolve a device number such as 8:17 to .../block/sdb/sdb1, whose
        // full path also names the bus.
        QVERIFY(QFile::link(diskPath, m_dir.filePath(QStringLiteral("dev/block/") + diskDevice)));
        QVERIFY(QFile::link(partPath, m_dir.filePath(QStringLiteral("dev/block/") + partDevice)));
    }

private:
    // QVERIFY in this void helper records a failure and returns from the helper, not from the test
    // slot.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir m_dir;
};

// Runs a formatting tool on a new image file of `megabytes`; false when it fails.
bool MakeImage(const QString& path, int megabytes, const QString& tool, QStringList arguments) {
    QFile image(path);
    // The image is a file of megabytes << 20 bytes (40 gives 41943040), which the tool then
    // formats in place.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
        return false;
    }
    image.close();
    // Searches only these three folders, not PATH.
    const QString program = QStandardPaths::findExecutable(
        tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        qWarning("%s is missing (scripts/install-deps installs it)", qPrintable(tool));
        return false;
    }
    QProcess process;
    // The image path is added as the last argument.
    process.start(program, arguments << path);
    // True only if the tool ends within 60 s, exits normally and returns exit code 0.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Builds one mountinfo line: mount id, parent 1, the maj:min device, root /, the mount point,
// options, one optional field, the - separator, then the type, the source and the super options.
QByteArray MountLine(int id, const QString& device, const QString& mountPoint, const QString& type,
                     const QString& source) {
    QString point = mountPoint;
    // mountinfo escapes spaces as \040, so a mount point of media/A DISK is written
    // media/A\040DISK.
    point.replace(QLatin1Char(' '), QStringLiteral("\\040"));
    return QStringLiteral("%1 1 %2 / %3 rw,relatime shared:1 - %4 %5 rw\n")
        .arg(id)
        .arg(device, point, type, source)
        .toUtf8();
}

}  // namespace

class VolumesTest : public QObject {
    Q_OBJECT
private slots:
    void driveEntry_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // 8004304896 / 2^30 = 7.4546…, shown with two decimals as 7.45.
        QTest::newRow("eight GB stick") << QStringLiteral("KINGSTON") << qint64(8004304896)
                                        << QStringLiteral("/media/u/K [KINGSTON 7.45GB]");
        // With no label, nothing stands between [ and the space, and 1 byte rounds to 0.00.
        QTest::newRow("no label") << QString() << qint64(1)
                                  << QStringLiteral("/media/u/K [ 0.00GB]");
        // 2 << 30 is exactly 2 GiB, so the size reads 2.00; a non-Latin label passes through
        // unchanged.
        QTest::newRow("exactly 2 GiB") << QStringLiteral("盘") << (qint64(2) << 30)
                                       << QStringLiteral("/media/u/K [盘 2.00GB]");
    }
    void driveEntry() {
        QFETCH(QString, label);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The text is the root followed by [label size GB]; the file-system field does not appear
        // in it.
        QCOMPARE(
            DriveEntryText({QStringLiteral("/media/u/K"), label, bytes, QStringLiteral("FAT32")}),
            text);
    }

    void parseMountInfoReadsFieldsAfterTheOptionalOnes() {
        // The second line has two optional fields, so the type and source must be read after the -
        // separator, not at a fixed position.
        const QByteArray table =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "40 22 8:17 / /media/op/MY\\040DISK rw,nosuid shared:30 master:2 - vfat /dev/sdb1 rw\n"
            "broken line\n"
            "41 22 0:50 / /proc rw - proc proc rw\n";
        const QList<MountEntry> entries = ParseMountInfo(table);
        // The line with too few fields is dropped, which leaves three entries in table order.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].device, QStringLiteral("8:17"));
        // \040 is decoded back into a space.
        QCOMPARE(entries[1].mountPoint, QStringLiteral("/media/op/MY DISK"));
        QCOMPARE(entries[1].fsType, QStringLiteral("vfat"));
        QCOMPARE(entries[1].source, QStringLiteral("/dev/sdb1"));
        QCOMPARE(entries[2].mountPoint, QStringLiteral("/proc"));
    }

    void removableFromTheDiskOrTheUsbBus() {
        FakeSysfs sys;
        sys.addDisk(
            QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0"),
            QStringLiteral("sdb"), QStringLiteral("8:16"), QStringLiteral("8:17"), true);
        // A fixed disk on an ata bus, the only one not under a usb folder.
        sys.addDisk(QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
                    QStringLiteral("sda"), QStringLiteral("8:0"), QStringLiteral("8:1"), false);
        // A USB hard disk that calls itself fixed.
        sys.addDisk(
            QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0"),
            QStringLiteral("sdc"), QStringLiteral("8:32"), QStringLiteral("8:33"), false);
        // A partition counts as removable when its parent disk does.
        QVERIFY(IsRemovableBlockDevice(sys.root(), QStringLiteral("8:17")));
        QVERIFY(IsRemovableBlockDevice(sys.root(), QStringLiteral("8:16")));
        QVERIFY(!IsRemovableBlockDevice(sys.root(), QStringLiteral("8:1")));
        // sdc holds 0 in removable, but its path runs through a usb folder, so it still counts as
        // removable.
        QVERIFY(IsRemovableBlockDevice(sys.root(), QStringLiteral("8:33")));
        // A device number with no link in dev/block is not removable.
        QVERIFY(!IsRemovableBlockDevice(sys.root(), QStringLiteral("0:50")));
    }

    void fileSystemNames_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        // -n for mkfs.vfat and -L for the other tools set the label that the probe must read back.
        QTest::newRow("FAT32") << QStringLiteral("mkfs.vfat")
                               << QStringList{QStringLiteral("-F"), QStringLiteral("32"),
                                              QStringLiteral("-n"), QStringLiteral("TRIPDISK")}
                               << 40 << QStringLiteral("FAT32") << QStringLiteral("TRIPDISK");
        // No label is given, so the probe reports an empty label.
        QTest::newRow("FAT16") << QStringLiteral("mkfs.vfat")
                               << QStringList{QStringLiteral("-F"), QStringLiteral("16")} << 20
                               << QStringLiteral("FAT16") << QString();
        QTest::newRow("NTFS") << QStringLiteral("mkntfs")
                              << QStringList{QStringLiteral("-F"), QStringLiteral("-q"),
                                             QStringLiteral("-f"), QStringLiteral("-L"),
                                             QStringLiteral("NTVOL")}
                              << 8 << QStringLiteral("NTFS") << QStringLiteral("NTVOL");
        // The probe names exFAT in capitals, as EXFAT.
        QTest::newRow("exFAT") << QStringLiteral("mkfs.exfat")
                               << QStringList{QStringLiteral("-L"), QStringLiteral("EXV")} << 8
                               << QStringLiteral("EXFAT") << QStringLiteral("EXV");
    }
    void fileSystemNames() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(int, megabytes);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("disk.img"));
        QVERIFY(MakeImage(image, megabytes, tool, arguments));
        // Reads the image file itself; no mount is involved.
        const auto probe = ProbeFileSystem(image);
        QVERIFY(probe);
        QCOMPARE(probe->name, name);
        QCOMPARE(probe->label, label);
    }

    void noFileSystemGivesNothing() {
        QTemporaryDir dir;
        QFile blank(dir.filePath(QStringLiteral("blank.img")));
        QVERIFY(blank.open(QIODevice::WriteOnly));
        // 1 MiB of zeros holds no file system, so the probe returns nothing, and a missing file
        // gives nothing as well.
        QVERIFY(blank.resize(1 << 20));
        blank.close();
        QVERIFY(!ProbeFileSystem(blank.fileName()));
        QVERIFY(!ProbeFileSystem(dir.filePath(QStringLiteral("missing.img"))));
    }

    // The mount table names images as sources and folders as mount points; sysfs says which are
    // removable. Volumes come in mount-point order; a rescan tells what came and went.
    void volumesFromTheMountTable() {
        // sdb and sdc sit under usb folders and are marked removable; sda is a fixed ata disk.
        FakeSysfs sys;
        sys.addDisk(QStringLiteral("pci0000:00/usb1/1-1/host6/6:0:0:0"), QStringLiteral("sdb"),
                    QStringLiteral("8:16"), QStringLiteral("8:17"), true);
        sys.addDisk(QStringLiteral("pci0000:00/usb1/1-2/host7/7:0:0:0"), QStringLiteral("sdc"),
                    QStringLiteral("8:32"), QStringLiteral("8:33"), true);
        sys.addDisk(QStringLiteral("pci0000:00/ata1/host0/0:0:0:0"), QStringLiteral("sda"),
                    QStringLiteral("8:0"), QStringLiteral("8:1"), false);
        QTemporaryDir dir;
        const QString fat = dir.filePath(QStringLiteral("fat.img"));
        const QString ntfs = dir.filePath(QStringLiteral("ntfs.img"));
        QVERIFY(MakeImage(fat, 40, QStringLiteral("mkfs.vfat"),
                          {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"),
                           QStringLiteral("STICK")}));
        QVERIFY(MakeImage(ntfs, 8, QStringLiteral("mkntfs"),
                          {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-f")}));
        // The space in A DISK exercises the \040 escape in the table.
        const QString first = dir.filePath(QStringLiteral("media/A DISK"));
        const QString second = dir.filePath(QStringLiteral("media/B"));
        const QString fixed = dir.filePath(QStringLiteral("data"));
        for (const QString& path : {first, second, fixed}) {
            QVERIFY(QDir().mkpath(path));
        }
        const QString table = dir.filePath(QStringLiteral("mountinfo"));
        auto writeTable = [&](const QByteArray& text) {
            QFile file(table);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        };
        // The table lists the fixed disk first and B before A DISK; the types are the kernel's
        // names, vfat and ntfs3.
        writeTable(MountLine(1, QStringLiteral("8:1"), fixed, QStringLiteral("ext4"),
                             QStringLiteral("/dev/sda1")) +
                   MountLine(2, QStringLiteral("8:33"), second, QStringLiteral("ntfs3"), ntfs) +
                   MountLine(3, QStringLiteral("8:17"), first, QStringLiteral("vfat"), fat));

        MountVolumes volumes(table, sys.root());
        const QList<VolumeInfo> listed = volumes.volumes();
        // The fixed ext4 mount is left out, and the two removable mounts come sorted by mount
        // point, A DISK before B, not in table order.
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].root, first);
        // STICK exists only inside the image, so the label comes from probing the mount source;
        // FAT32 likewise comes from the probe and not from vfat.
        QCOMPARE(listed[0].label, QStringLiteral("STICK"));
        QCOMPARE(listed[0].fileSystem, QStringLiteral("FAT32"));
        QVERIFY(listed[0].totalBytes > 0);
        QCOMPARE(listed[1].root, second);
        QCOMPARE(listed[1].fileSystem, QStringLiteral("NTFS"));

        QSignalSpy arrived(&volumes, &RemovableVolumes::volumeArrived);
        QSignalSpy removed(&volumes, &RemovableVolumes::volumeRemoved);
        // The table has not changed, so a rescan emits nothing.
        volumes.rescan();
        QCOMPARE(arrived.size(), 0);
        QCOMPARE(removed.size(), 0);

        writeTable(MountLine(1, QStringLiteral("8:1"), fixed, QStringLiteral("ext4"),
                             QStringLiteral("/dev/sda1")) +
                   MountLine(2, QStringLiteral("8:33"), second, QStringLiteral("ntfs3"), ntfs));
        // A DISK is gone from the table, so one removal is emitted with its mount point.
        volumes.rescan();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][0].toString(), first);
        QCOMPARE(arrived.size(), 0);

        writeTable(MountLine(1, QStringLiteral("8:1"), fixed, QStringLiteral("ext4"),
                             QStringLiteral("/dev/sda1")) +
                   MountLine(2, QStringLiteral("8:33"), second, QStringLiteral("ntfs3"), ntfs) +
                   MountLine(4, QStringLiteral("8:17"), first, QStringLiteral("vfat"), fat));
        // The same mount under the new id 4 counts as an arrival of its mount point, and the
        // earlier removal is not repeated.
        volumes.rescan();
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived[0][0].toString(), first);
        QCOMPARE(removed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(VolumesTest)
#include "VolumesTest.moc"
