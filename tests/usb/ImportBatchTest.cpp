// The batches of a disk import: the photos queued with a batch's records are on the disk for good
// before those records commit, and a batch whose photos cannot be synced is not committed.
#include <QDir>
#include <QImage>
#include <QTest>
#include <set>

#include "db/Database.h"
#include "db/DbError.h"
#include "link/Message.h"
#include "link/PhotoStamp.h"
#include "support/TempDataDir.h"
#include "usb/ImportBatch.h"

using namespace station;
using namespace station::usb;

namespace {

// Terminal id used for the Config row the batch updates and as the folder under the photo root
// that the synced photos are expected in.
const QString kMachine = QStringLiteral("A00000000003");

// What the station file held, seen from another connection, when the photos were synced.
struct SyncSeen {
    // Kept as a set so the comparison with the expected batch ignores the order the pending sync
    // lists its files in.
    std::set<QString> files;
    // Stays -1 until the syncer records a count, so an entry that was never filled in cannot match
    // an expected count of 0.
    int committedRows = -1;
};

}  // namespace

class ImportBatchTest : public QObject {
    Q_OBJECT

private:
    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    // Second connection on the same file; counts read through it are expected to show only what
    // m_db has committed, not rows inside its open transaction.
    std::unique_ptr<db::Database> m_observer;
    ImportContext m_context;

    // Path the test expects photo i at: photoRoot/machine/d/i.jpg, e.g. target(3) ends in
    // PIC/A00000000003/d/3.jpg, keeping the disk photo's last folder and file name.
    QString target(int i) const {
        return m_context.photoRoot + QLatin1Char('/') + kMachine +
               QStringLiteral("/d/%1.jpg").arg(i);
    }
    // CardID is zero-padded to 8 digits (3 gives "00000003") and the seconds to two (08:00:03), so
    // each later record carries a later IoDate; img1 names d/i.jpg, which init saves under the usb
    // root's DCIM.
    link::Message record(int i) const {
        link::Message record =
            *link::Message::ParseText(QStringLiteral(R"({"Src":"Udisk","Dst":"Marlo"})"));
        record.set(QStringLiteral("CardID"), QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        record.set(QStringLiteral("PlateNo"), QStringLiteral("P%1").arg(i));
        record.set(QStringLiteral("IoDate"),
                   QStringLiteral("2024-03-01 08:00:%1").arg(i, 2, 10, QLatin1Char('0')));
        record.set(QStringLiteral("IoState"), QStringLiteral("第1次刷卡"));
        record.set(QStringLiteral("img1"), QStringLiteral("/mnt/mmc/DCIM/d/%1.jpg").arg(i));
        record.set(QStringLiteral("machine"), kMachine);
        return record;
    }
    int committedRows() const {
        return m_observer->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt();
    }
    // The tests expect this to equal the IoDate of the last committed record.
    QString lstTime() const {
        return m_observer
            ->scalar(QStringLiteral("SELECT lstTime FROM Config WHERE Machine = ?"), {kMachine})
            .toString();
    }
    // Adds records 1..count with their photos in batches of two; gives the first error.
    QString run(ImportBatch& batch, int count) {
        // With a batch size of 2 and count 5 the records form batches {1,2}, {3,4} and {5}; the
        // last is only settled by the flush below.
        for (int i = 1; i <= count; ++i) {
            link::Message next = record(i);
            auto photos = batch.recordPhotos(next.text(QStringLiteral("img1")),
                                             next.text(QStringLiteral("PlateNo")),
                                             next.text(QStringLiteral("IoState")));
            const QString error = batch.add(std::move(next), std::move(photos));
            // On an error flush still runs so the batch settles what it holds, but the error from
            // add is returned and the flush result is dropped.
            if (!error.isEmpty()) {
                batch.flush();
                return error;
            }
        }
        return batch.flush();
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.databasePath();
        // Creates the schema; the handle is dropped at once so only the two shared connections
        // stay open.
        test::OpenFreshStation(path).reset();
        m_db = db::Database::Open(path, QString(), db::OpenMode::Shared);
        m_observer = db::Database::Open(path, QString(), db::OpenMode::Shared);
        // The Config row must exist for the batch to update lstTime and for the observer's name
        // check.
        m_db->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {kMachine, QStringLiteral("三号"), 3});
        m_context = ImportContext();
        m_context.usbRoot = m_dir.filePath(QStringLiteral("usb"));
        m_context.photoRoot = m_dir.filePath(QStringLiteral("PIC"));
        QVERIFY(QDir().mkpath(m_context.usbRoot + QStringLiteral("/DCIM/d")));
        // Five JPEGs saved as DCIM/d/1..5.jpg, one for each record's img1.
        QImage picture(400, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(
                picture.save(m_context.usbRoot + QStringLiteral("/DCIM/d/%1.jpg").arg(i), "JPEG"));
        }
    }
    // Both connections are closed before the folder is deleted so the database file is not held
    // open; the folder is then recreated for the next init.
    void cleanup() {
        m_observer.reset();
        m_db.reset();
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void photosAreSyncedBeforeTheirRecordsCommit() {
        QList<SyncSeen> seen;
        ImportBatch batch(*m_db, m_context, kMachine, 2);
        // Called once per batch, just before that batch commits; it notes which files are pending
        // and how many rows the observer already sees.
        batch.setPhotoSyncer([&](link::PendingPhotoSync& pending) {
            const QStringList files = pending.files();
            seen.append({std::set<QString>(files.begin(), files.end()), committedRows()});
            return pending.sync();
        });
        QCOMPARE(run(batch, 5), QString());

        QCOMPARE(seen.size(), 3);
        const QList<std::set<QString>> batches = {
            {target(1), target(2)}, {target(3), target(4)}, {target(5)}};
        // Each batch's photos are synced while earlier batches are committed but its own rows are
        // not: 0 before {1,2}, 2 before {3,4}, 4 before {5}.
        const QList<int> committedBefore = {0, 2, 4};
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(seen.at(k).files, batches.at(k));
            QCOMPARE(seen.at(k).committedRows, committedBefore.at(k));
        }
        QCOMPARE(committedRows(), 5);
        QCOMPARE(batch.photos(), 5);
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(!QImage(target(i)).isNull());
        }
    }

    // Photos take long; while a batch's photos are awaited and synced the station file must stay
    // writable for the other connections (the link servers storing live records).
    void photosAreSettledOutsideTheWriteTransaction() {
        QList<bool> inTransaction;
        QStringList writeErrors;
        int writes = 0;
        ImportBatch batch(*m_db, m_context, kMachine, 2);
        batch.setPhotoSyncer([&](link::PendingPhotoSync& pending) {
            // The write transaction is expected to be closed while photos are settled, giving
            // false for each of the three batches.
            inTransaction.append(m_db->inTransaction());
            try {
                // A write through the other connection; if m_db held the write lock here it would
                // be expected to fail and land in writeErrors.
                m_observer->execute(QStringLiteral("UPDATE Config SET Name = ? WHERE Machine = ?"),
                                    {QStringLiteral("写入%1").arg(++writes), kMachine});
            } catch (const db::DbError& error) {
                writeErrors.append(error.text());
            }
            return pending.sync();
        });
        QCOMPARE(run(batch, 5), QString());

        QCOMPARE(inTransaction, QList<bool>({false, false, false}));
        QCOMPARE(writeErrors, QStringList());
        // The third batch's write being the last value shows every one of the three writes landed.
        QCOMPARE(
            m_observer
                ->scalar(QStringLiteral("SELECT Name FROM Config WHERE Machine = ?"), {kMachine})
                .toString(),
            QStringLiteral("写入3"));
        QCOMPARE(committedRows(), 5);
        // Record 5's IoDate, the last record committed.
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:00:05"));
    }

    void aBatchWhosePhotosCannotBeSyncedIsNotCommitted() {
        int calls = 0;
        ImportBatch batch(*m_db, m_context, kMachine, 2);
        batch.setPhotoSyncer(
            [&](link::PendingPhotoSync& pending) { return ++calls == 1 && pending.sync(); });
        QCOMPARE(run(batch, 5), QStringLiteral("照片未能写入磁盘"));

        // Only two calls: run stops at the failing batch, so batch {5} never reaches the syncer.
        QCOMPARE(calls, 2);
        // Only the first batch is stored and lstTime stays at record 2, showing the failed batch
        // {3,4} left no rows and no time behind.
        QCOMPARE(committedRows(), 2);
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:00:02"));
    }
};

QTEST_GUILESS_MAIN(ImportBatchTest)
#include "ImportBatchTest.moc"
