// Records of a disk import sent to the cloud platform: the record store over UDP played by the
// terminal simulator, the photo upload against a real FTP server (pyftpdlib).
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "common/SettingsFile.h"
#include "link/Message.h"
#include "support/FtpServer.h"
#include "usb/CloudPhotoUpload.h"
#include "usb/CloudPlatformStore.h"

using namespace station;
using namespace station::usb;
using station::test::FtpServer;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kSimulator = QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim");
// The device number the store puts in the outgoing record and uses as the folder on the FTP root;
// the refusal text checked in refusedRecordEndsTheRun ends with it.
const QString kMachine = QStringLiteral("A00000000001");
const QString kFtpUser = QStringLiteral("user1");
const QString kFtpPassword = QStringLiteral("tormel58");
// The tests place this file under DCIM/0301 on the disk and expect it under the machine folder
// plus 0301 on the FTP root.
const QString kPhotoName = QStringLiteral("12345678_20240301083000_3_5.jpg");
// img1 as a device records it; DiskPhotoPath maps the /mnt/mmc prefix onto the test disk, as
// photoOutsideDcimIsNotUploaded checks.
const QString kImg1 = QStringLiteral("/mnt/mmc/DCIM/0301/") + kPhotoName;

// A child process stopped and reaped when the test ends.
class Child {
public:
    // The process gets three seconds to end after terminate before it is killed; the wait after
    // kill reaps it.
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    QProcess process;
};

// The simulator's cloud stub on a free loopback port.
class CloudSim : public Child {
public:
    // Runs the simulator's cloud mode on port 0 and reads the first line of standard output, which
    // names the UDP port it bound. The options choose how it answers stores.
    bool start(const QStringList& options, const QString& log) {
        process.start(kPython,
                      QStringList{kSimulator, QStringLiteral("cloud"), QStringLiteral("--port"),
                                  QStringLiteral("0"), QStringLiteral("--quiet"),
                                  QStringLiteral("--log"), log} +
                          options);
        if (!process.waitForStarted(5000)) {
            return false;
        }
        // Each wait is up to ten seconds for more output until a whole line is buffered; any
        // timeout fails the start.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000)) {
                return false;
            }
        }
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        // "READY cloud udp 127.0.0.1:PORT"
        if (!line.startsWith(QLatin1String("READY cloud udp "))) {
            return false;
        }
        port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        return port != 0;
    }
    quint16 port = 0;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A missing file reads as the text "<missing>". A missing file therefore never equals real
    // content, although two missing files compare equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first, so a photo can be placed in DCIM/0301 of a fresh disk or
    // in a remote folder before the FTP server starts.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The simulator log holds one JSON object per line. Only entries with the given dir that carry a
// msg are kept: "in" for what reached the simulator, "out" for what it sent back.
QList<QJsonObject> LogEntries(const QString& path, const QString& direction) {
    QList<QJsonObject> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    while (!file.atEnd()) {
        // A line that is not valid JSON gives an empty object, which the msg check then drops.
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        if (entry.value(QStringLiteral("dir")).toString() == direction &&
            entry.contains(QStringLiteral("msg"))) {
            entries << entry;
        }
    }
    return entries;
}

// A record as a disk import would build it; the accepted test expects its plate, time and IoState
// to reappear in the Info text.
link::Message Record(const QString& img1 = kImg1) {
    link::Message record;
    record.set(QStringLiteral("Src"), QStringLiteral("Udisk"));
    record.set(QStringLiteral("Dst"), QStringLiteral("Marlo"));
    record.set(QStringLiteral("CardID"), QStringLiteral("12345678"));
    record.set(QStringLiteral("PlateNo"), QStringLiteral("京A12345"));
    record.set(QStringLiteral("IoDate"), QStringLiteral("2024-03-01 08:30:00"));
    record.set(QStringLiteral("IoState"), QStringLiteral("第5次刷卡"));
    record.set(QStringLiteral("img1"), img1);
    record.set(QStringLiteral("machine"), kMachine);
    return record;
}

}  // namespace

// init gives each test a new temporary tree: a disk folder holding one photo, an empty FTP root
// and the simulator log path. The store's callbacks append to m_statuses and m_uploadErrors, which
// init also empties.
class CloudPlatformStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_disk;
    QString m_ftpRoot;
    QString m_log;
    QStringList m_statuses;
    QStringList m_uploadErrors;

    // Where an accepted upload must land: the machine folder, then the date folder taken from the
    // disk path, then the file name.
    QString remotePhoto() const {
        return m_ftpRoot + QLatin1Char('/') + kMachine + QStringLiteral("/0301/") + kPhotoName;
    }
    QString diskPhoto() const { return m_disk + QStringLiteral("/DCIM/0301/") + kPhotoName; }

    // The FTP account matches the one the tests' FtpServer instances start with; failure cases
    // change fields after this call.
    CloudPlatform platform(quint16 udpPort, quint16 ftpPort) const {
        CloudPlatform p;
        p.server = {QStringLiteral("127.0.0.1"), udpPort};
        p.ftpPort = ftpPort;
        p.ftpUser = QStringLiteral("user1");
        p.ftpPassword = QStringLiteral("tormel58");
        return p;
    }
    // Status lines and upload errors reach the test only through these callbacks, which collect
    // them for the checks.
    std::unique_ptr<CloudPlatformStore> store(const CloudPlatform& p) {
        return std::make_unique<CloudPlatformStore>(
            p, CloudPlatformStore::Callbacks{
                   [this](const QString& info) { m_statuses << info; },
                   [this](const QString& error) { m_uploadErrors << error; }});
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_disk = m_dir->filePath(QStringLiteral("disk"));
        m_ftpRoot = m_dir->filePath(QStringLiteral("ftp"));
        m_log = m_dir->filePath(QStringLiteral("cloud.log"));
        QVERIFY(QDir().mkpath(m_ftpRoot));
        // The explicit length of 20 keeps the bytes after the embedded zero, which construction
        // from a C string alone would cut off.
        QVERIFY(WriteFile(diskPhoto(), QByteArray("\xff\xd8 photo bytes \x00\x01\xff\xd9", 20)));
        m_statuses.clear();
        m_uploadErrors.clear();
    }

    void ftpAccountComesFromSettings() {
        const QString path = m_dir->filePath(QStringLiteral("tripstation.ini"));
        // No settings file exists yet, so FromSettings yields the defaults checked below.
        const CloudPlatform defaults = CloudPlatform::FromSettings(SettingsFile(path));
        QCOMPARE(defaults.ftpUser, QStringLiteral("user1"));
        QCOMPARE(defaults.ftpPassword, QStringLiteral("tormel58"));
        QCOMPARE(int(defaults.ftpPort), 21);
        {
            // The inner scope ends this writer before the file is read again; sync writes the
            // values out.
            SettingsFile settings(path);
            settings.setValue(QStringLiteral("Cloud/Server"), QStringLiteral("10.0.0.9"));
            settings.setValue(QStringLiteral("Cloud/Port"), 9300);
            settings.setValue(QStringLiteral("Cloud/FtpPort"), 2121);
            settings.setValue(QStringLiteral("Cloud/FtpUser"), QStringLiteral("yun"));
            settings.setValue(QStringLiteral("Cloud/FtpPassword"), QStringLiteral("s3cret"));
            settings.sync();
        }
        const CloudPlatform configured = CloudPlatform::FromSettings(SettingsFile(path));
        QCOMPARE(configured.server.host, QStringLiteral("10.0.0.9"));
        QCOMPARE(int(configured.server.port), 9300);
        QCOMPARE(int(configured.ftpPort), 2121);
        QCOMPARE(configured.ftpUser, QStringLiteral("yun"));
        QCOMPARE(configured.ftpPassword, QStringLiteral("s3cret"));
    }

    // No answer from the cloud (silent stub, or no server configured): the run ends.
    void silentCloudCannotBeReached_data() {
        QTest::addColumn<bool>("configured");
        QTest::newRow("silent server") << true;
        QTest::newRow("no server set") << false;
    }
    // Both rows start a simulator, so the log check at the end tells the silent server apart from
    // no server at all.
    void silentCloudCannotBeReached() {
        QFETCH(bool, configured);
        CloudSim cloud;
        // Store mode none makes the simulator log what it receives without ever answering.
        QVERIFY(cloud.start({QStringLiteral("--store-mode"), QStringLiteral("none")}, m_log));
        CloudPlatform p = platform(cloud.port, 1);
        // A short wait for the answer keeps the test from sitting through the default wait.
        p.answerWaitMs = 500;
        if (!configured) {
            // An empty host is the not-configured case; the log check at the end shows that
            // nothing was then sent.
            p.server.host.clear();
        }
        link::Message record = Record();
        QCOMPARE(store(p)->storeRecord(record, m_disk), QStringLiteral("不能连接到云平台！"));
        // The record gets no Result when the cloud never answered.
        QVERIFY(!record.contains(QStringLiteral("Result")));
        QVERIFY(m_statuses.isEmpty());
        // The silent server did get the record; with no server nothing was sent.
        QTRY_COMPARE(LogEntries(m_log, QStringLiteral("in")).size(), configured ? 1 : 0);
    }

    // A refusal names the cloud's message and the device; a forged acceptance from another
    // port of the server's host is no answer.
    void refusedRecordEndsTheRun_data() {
        QTest::addColumn<bool>("decoy");
        QTest::newRow("refused") << false;
        QTest::newRow("forged acceptance first") << true;
    }
    void refusedRecordEndsTheRun() {
        QFETCH(bool, decoy);
        FtpServer ftp;
        QVERIFY(ftp.start(m_ftpRoot, kFtpUser, kFtpPassword));
        CloudSim cloud;
        // Refuse mode answers each store with a refusal. The decoy option first sends an
        // acceptance from another port of the same host, which the store has to ignore.
        QStringList options{QStringLiteral("--store-mode"), QStringLiteral("refuse")};
        if (decoy) {
            options << QStringLiteral("--decoy");
        }
        QVERIFY(cloud.start(options, m_log));
        link::Message record = Record();
        QCOMPARE(store(platform(cloud.port, ftp.port()))->storeRecord(record, m_disk),
                 QStringLiteral("云存储不成功！云平台拒绝存储, 设备编号: A00000000001"));
        // A refused record uploads no photo.
        QVERIFY(!QFile::exists(remotePhoto()));
        QVERIFY(m_statuses.isEmpty());
        if (decoy) {
            // Both replies went out, the decoy and the refusal, so the result above came from the
            // real refusal and not from the decoy.
            QTRY_COMPARE(LogEntries(m_log, QStringLiteral("out")).size(), 2);
        }
    }

    void acceptedRecordUploadsItsPhotoOnce() {
        FtpServer ftp;
        QVERIFY(ftp.start(m_ftpRoot, kFtpUser, kFtpPassword));
        CloudSim cloud;
        QVERIFY(cloud.start({QStringLiteral("--store-mode"), QStringLiteral("accept")}, m_log));
        // The same store handles both records below, the new one and the repeat.
        const auto cloudStore = store(platform(cloud.port, ftp.port()));

        link::Message record = Record();
        // Empty text means the run goes on.
        QCOMPARE(cloudStore->storeRecord(record, m_disk), QString());
        // Result 1 goes with the first Info text below; the repeat of the same record gets 2 and
        // the other Info text.
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        const QString info = QStringLiteral("存储成功: 京A12345 2024-03-01 08:30:00 第5次刷卡");
        QCOMPARE(record.text(QStringLiteral("Info")), info);
        QCOMPARE(m_statuses, QStringList{info});
        QCOMPARE(ReadAll(remotePhoto()), ReadAll(diskPhoto()));
        QVERIFY(m_uploadErrors.isEmpty());

        // Exactly one message reached the simulator: the STORE built from the record, addressed as
        // checked below.
        const QList<QJsonObject> sent = LogEntries(m_log, QStringLiteral("in"));
        QCOMPARE(sent.size(), 1);
        const QJsonObject message = sent.first().value(QStringLiteral("msg")).toObject();
        QCOMPARE(message.value(QStringLiteral("Dst")).toString(), QStringLiteral("TRANS"));
        QCOMPARE(message.value(QStringLiteral("Src")).toString(), kMachine);
        QCOMPARE(message.value(QStringLiteral("CMD")).toString(), QStringLiteral("STORE"));
        QCOMPARE(message.value(QStringLiteral("DBName")).toString(), QStringLiteral("Brumo"));
        QCOMPARE(message.value(QStringLiteral("PlateNo")).toString(), QStringLiteral("京A12345"));

        // The same record again: the cloud has it, and the photo on the cloud stays as it is.
        const QByteArray uploaded = ReadAll(remotePhoto());
        // Changing the disk copy shows whether the upload ran again, which it must not do for a
        // duplicate.
        QVERIFY(WriteFile(diskPhoto(), QByteArray("changed on the disk")));
        link::Message again = Record();
        QCOMPARE(cloudStore->storeRecord(again, m_disk), QString());
        QCOMPARE(again.integer(QStringLiteral("Result")), 2);
        QCOMPARE(again.text(QStringLiteral("Info")),
                 QStringLiteral("记录重复: 京A12345 2024-03-01 08:30:00 第5次刷卡"));
        // The remote bytes are unchanged, so the duplicate caused no upload.
        QCOMPARE(ReadAll(remotePhoto()), uploaded);
    }

    // A remote file of at least one byte is kept; an empty one is replaced.
    void remoteFileOfThatNameIsKept_data() {
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("non-empty") << QByteArray("x") << false;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void remoteFileOfThatNameIsKept() {
        QFETCH(QByteArray, remote);
        QFETCH(bool, replaced);
        // The remote file is placed before the server starts; WriteFile also creates the machine
        // and date folders.
        QVERIFY(WriteFile(remotePhoto(), remote));
        FtpServer ftp;
        QVERIFY(ftp.start(m_ftpRoot, kFtpUser, kFtpPassword));
        CloudSim cloud;
        QVERIFY(cloud.start({QStringLiteral("--store-mode"), QStringLiteral("accept")}, m_log));
        link::Message record = Record();
        QCOMPARE(store(platform(cloud.port, ftp.port()))->storeRecord(record, m_disk), QString());
        // A non-empty remote file stays as it was; an empty one ends up holding the disk bytes.
        QCOMPARE(ReadAll(remotePhoto()), replaced ? ReadAll(diskPhoto()) : remote);
    }

    // Paths that leave DCIM on the disk are never read, whatever the cloud says.
    void photoOutsideDcimIsNotUploaded_data() {
        QTest::addColumn<QString>("img1");
        QTest::newRow("climbs out") << QStringLiteral("/mnt/mmc/DCIM/../secret.jpg");
        QTest::newRow("climbs inside") << QStringLiteral("/mnt/mmc/DCIM/0301/../../secret.jpg");
        QTest::newRow("symbolic link") << QStringLiteral("/mnt/mmc/DCIM/0301/link.jpg");
    }
    void photoOutsideDcimIsNotUploaded() {
        QFETCH(QString, img1);
        // A file just outside DCIM, and a link inside DCIM that points at it, so one row escapes
        // through the link instead of through "..".
        QVERIFY(WriteFile(m_disk + QStringLiteral("/secret.jpg"), "secret"));
        QVERIFY(QFile::link(m_disk + QStringLiteral("/secret.jpg"),
                            m_disk + QStringLiteral("/DCIM/0301/link.jpg")));
        // DiskPhotoPath rejects each row with empty text but still resolves the normal path to the
        // disk copy.
        QCOMPARE(DiskPhotoPath(m_disk, img1), QString());
        QCOMPARE(DiskPhotoPath(m_disk, kImg1), diskPhoto());

        FtpServer ftp;
        QVERIFY(ftp.start(m_ftpRoot, kFtpUser, kFtpPassword));
        CloudSim cloud;
        QVERIFY(cloud.start({QStringLiteral("--store-mode"), QStringLiteral("accept")}, m_log));
        link::Message record = Record(img1);
        QCOMPARE(store(platform(cloud.port, ftp.port()))->storeRecord(record, m_disk), QString());
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        // Nothing at all reached the FTP root, not even the machine folder, although the cloud
        // accepted the record.
        QCOMPARE(QDir(m_ftpRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A refused upload is reported for a message box and the record stands; a refused login
    // ends the upload without a word.
    void uploadFailuresAreReportedOrSilent_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("reported");
        // A read-only server with the right password lets the login through and refuses the store.
        // A writable server with the wrong password refuses the login.
        QTest::newRow("store refused") << false << QStringLiteral("tormel58") << true;
        QTest::newRow("login refused") << true << QStringLiteral("wrong") << false;
    }
    void uploadFailuresAreReportedOrSilent() {
        QFETCH(bool, writable);
        QFETCH(QString, password);
        QFETCH(bool, reported);
        // The remote folders exist up front, so the read-only case fails when storing the file and
        // not when creating folders.
        QVERIFY(QDir().mkpath(m_ftpRoot + QLatin1Char('/') + kMachine + QStringLiteral("/0301")));
        FtpServer ftp;
        QVERIFY(ftp.start(m_ftpRoot, kFtpUser, kFtpPassword,
                          writable ? FtpServer::Access::Writable : FtpServer::Access::ReadOnly));
        CloudSim cloud;
        QVERIFY(cloud.start({QStringLiteral("--store-mode"), QStringLiteral("accept")}, m_log));
        CloudPlatform p = platform(cloud.port, ftp.port());
        // Only the client's password changes; the server still expects the account it was started
        // with.
        p.ftpPassword = password;
        link::Message record = Record();
        QCOMPARE(store(p)->storeRecord(record, m_disk), QString());
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        QVERIFY(!QFile::exists(remotePhoto()));
        QCOMPARE(m_uploadErrors.size(), reported ? 1 : 0);
        if (reported) {
            QVERIFY(!m_uploadErrors.first().trimmed().isEmpty());
            // The reported error must not contain the password the client used.
            QVERIFY(!m_uploadErrors.first().contains(password));
        }
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(CloudPlatformStoreTest)
#include "CloudPlatformStoreTest.moc"
