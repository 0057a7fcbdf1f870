// A disk import killed with SIGKILL in the middle, then run again: every record is stored
// exactly once and the terminal's last-read time ends at the last record. The import runs in a
// child process (this same program started with --import-child).
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <thread>

#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "support/TempDataDir.h"
#include "usb/DiskImport.h"

using namespace station;
using namespace station::usb;

namespace {

constexpr int kRows = 20000;
const QString kMachine = QStringLiteral("A00000000003");

QString TimeOfRow(int row) {
    return db::ToSqlDateTime(db::FromSqlDateTime(QStringLiteral("2024-03-01")).addSecs(row));
}

// The child: imports the disk into the station database, printing "done N" lines; with a pause
// row it stops after that row's progress and waits to be killed.
int RunChild(const QString& usbRoot, const QString& databasePath, int pauseAt) {
    auto database = db::Database::Open(databasePath, QString(), db::OpenMode::Shared);
    ImportContext context;
    context.usbRoot = usbRoot;
    context.photoRoot = usbRoot + QStringLiteral("/../PIC");
    context.progress = [pauseAt](int done, int) {
        if (done % 100 == 0 || done == pauseAt) {
            std::printf("done %d\n", done);
            std::fflush(stdout);
        }
        if (done == pauseAt) {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
    };
    const ImportOutcome outcome = RunDiskImport(*database, context);
    std::printf("end %s\n", outcome.text.toUtf8().constData());
    return 0;
}

}  // namespace

class ImportCrashTest : public QObject {
    Q_OBJECT

private:
    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;

    QString usbRoot() const { return m_dir.filePath(QStringLiteral("usb")); }
    int stored() { return m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(); }
    QString lstTime() {
        return m_db->scalar(QStringLiteral("SELECT lstTime FROM Config")).toString();
    }

    // Starts the child and kills it once it reports `killAt` rows handled (pausing there when
    // `pause`); gives the last count it reported.
    int importAndKill(int killAt, bool pause) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--import-child"), usbRoot(), m_dir.databasePath(),
                     QString::number(pause ? killAt : 0)});
        if (!child.waitForStarted(10000)) {
            return -1;
        }
        int done = 0;
        QByteArray pending;
        while (done < killAt && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            pending += child.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("done ")) {
                    done = line.mid(5).toInt();
                }
            }
        }
        child.kill();  // SIGKILL: no destructor, no rollback, no flush runs in the child
        child.waitForFinished(10000);
        return done;
    }

private slots:
    void init() {
        m_db.reset();
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_db->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {kMachine, QStringLiteral("三号"), 3});
        QDir(usbRoot()).removeRecursively();
        QVERIFY(QDir().mkpath(usbRoot()));
        bool ok = false;
        const QString out = test::RunSqlite3(
            usbRoot() + QStringLiteral("/Brumo.db"),
            QStringLiteral(
                "CREATE TABLE Option (Addr INTEGER); INSERT INTO Option VALUES (3);"
                "CREATE TABLE IoData (CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate TEXT, "
                "TimesIdx INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO IoData SELECT printf('%08d', i), 'P', '/mnt/mmc/DCIM/d/' || i || "
                "'.jpg', strftime('%Y%m%d%H%M%S', '2024-03-01 00:00:00', '+' || i || ' seconds'), "
                "i FROM n;")
                .arg(kRows),
            &ok);
        QVERIFY2(ok, qPrintable(out));
    }
    void cleanupTestCase() { m_db.reset(); }

    void killedImportStoresEveryRecordOnceWhenRunAgain_data() {
        QTest::addColumn<int>("killAt");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("shuffled");
        // Between two rows, with rows handled but not yet committed.
        QTest::newRow("paused mid-batch") << 7777 << true << false;
        // Wherever the child happens to be (inside a commit among the places).
        QTest::newRow("running") << 3000 << false << false;
        // The same times, in another order in the terminal's table.
        QTest::newRow("shuffled rows, paused mid-batch") << 7777 << true << true;
    }
    void killedImportStoresEveryRecordOnceWhenRunAgain() {
        QFETCH(int, killAt);
        QFETCH(bool, pause);
        QFETCH(bool, shuffled);
        if (shuffled) {
            bool ok = false;
            const QString out = test::RunSqlite3(
                usbRoot() + QStringLiteral("/Brumo.db"),
                QStringLiteral("UPDATE IoData SET IoDate = strftime('%Y%m%d%H%M%S', "
                               "'2024-03-01 00:00:00', '+' || (rowid * 7919 % %1 + 1) || "
                               "' seconds');")
                    .arg(kRows),
                &ok);
            QVERIFY2(ok, qPrintable(out));
        }
        const int reported = importAndKill(killAt, pause);
        QVERIFY2(reported >= killAt, qPrintable(QString::number(reported)));

        // What the killed run left: whole batches, and the last-read time at the last stored row.
        const int afterKill = stored();
        QVERIFY2(afterKill > 0 && afterKill < kRows, qPrintable(QString::number(afterKill)));
        if (pause) {
            QCOMPARE(afterKill, 7500);
        }
        QCOMPARE(lstTime(), TimeOfRow(afterKill));

        ImportContext context;
        context.usbRoot = usbRoot();
        context.photoRoot = m_dir.filePath(QStringLiteral("PIC"));
        const ImportOutcome outcome = RunDiskImport(*m_db, context);
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(outcome.total, kRows - afterKill);
        QCOMPARE(outcome.duplicates, 0);
        QCOMPARE(stored(), kRows);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT CardID, "
                                             "IoDate FROM IoData)"))
                     .toInt(),
                 kRows);
        QCOMPARE(lstTime(), TimeOfRow(kRows));
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--import-child") == 0) {
        QCoreApplication app(argc, argv);
        return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        std::atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    ImportCrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ImportCrashTest.moc"
