#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "link/Message.h"
#include "link/PhotoStamp.h"
#include "usb/DiskImport.h"
#include "usb/RecordPhotos.h"

namespace station::db {
class Database;
}
namespace station::link {
class IngestRepository;
class RecordStore;
}  // namespace station::link

namespace station::usb {

// The operator texts every import shares.
QString CancelledText();  // "数据导入被用户取消！"
// "处理完成，共计导入 %d/%d 条(图片：%d条，重复：%d)。" and, when there were any, a note of the
// lines that could not be read and of the photo paths that were refused.
QString ImportSummaryText(const ImportOutcome& outcome, int skippedLines, int refusedPaths);
// "U盘中的数据来源 %d 号设备(出厂编号:%s)。…": the disk names a terminal Config lacks.
QString UnknownTerminalText(qint64 addr, const QString& machine);
// An outcome that carries only its kind and text (a refusal, a failure before any record).
ImportOutcome PlainOutcome(ImportOutcome::Kind kind, const QString& text);

// Where the records of one import run go, and what the run counts. One per run, used on the
// thread of the run with that thread's connection.
//
// Records come in "IoDate" order and go to the station's store in transactions of `batchSize`
// rows; the last-read time of the terminal (Config.lstTime of `machine`) moves in the same
// transaction to the "IoDate" of the batch's last record whose "Result" is above 0, but while
// rows remain, to at most a second before the first of them (which may share that second). So a
// run stopped or killed at any point leaves records and last-read time in step, and the next run
// reads every row not yet stored (rows of the boundary second again, which the store finds
// already stored). With ImportDestination::Cloud every record goes to the cloud store at once and
// the last-read time moves after each accepted one, to a second before it until the run ends.
//
// Photos are copied on a pool of threads as records are queued; at a batch's end all photos
// queued with its records are awaited and synced to the disk (once for the whole batch) before
// the batch's transaction begins, so a committed record (which the next run does not read again)
// never lacks its photo, not even after a crash, and the transaction holds only the inserts.
class ImportBatch {
public:
    static constexpr int kDefaultBatchSize = 500;
    // Writes a record's photos, leaving the written files in the given list for the batch's sync.
    using PhotoJob = std::function<PhotoCopy(link::PendingPhotoSync&)>;
    // Makes the listed photo files durable; false fails the batch. The default syncs them.
    using PhotoSyncer = std::function<bool(link::PendingPhotoSync&)>;

    // An empty machine moves no last-read time (the photo-folder walk).
    ImportBatch(db::Database& database, const ImportContext& context, QString machine,
                int batchSize = kDefaultBatchSize);
    // Waits for queued photos; records not yet committed are dropped (their last-read time has
    // not moved either, so the next run reads them again).
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // The operator asked to stop (test it before each record or photo).
    bool cancelRequested() const;
    // Calls the context's progress callback when there is one.
    void reportProgress(int done, int total) const;

    // Queues one record, and its photo copy on the pool (run before the record's store); a full
    // batch is committed first, now that the time of the next row is known. Gives the error that
    // ends the run (an engine error of a commit, a cloud error), else empty.
    QString add(link::Message record, PhotoJob photos = {});
    // The usual photo job of a record: CopyRecordPhotos into the context's photo root.
    PhotoJob recordPhotos(const QString& imgPath, const QString& plateNo,
                          const QString& ioState) const;
    // Commits what is queued and waits for every photo. Call at the end of a run that read every
    // row. Gives the error, as add() does.
    QString flush();
    // As flush(), for a run that ends early (cancel, a read error) before the row of `nextIoDate`
    // (empty when not known), so that what was handled is kept.
    QString stop(const QString& nextIoDate);
    // The run's outcome once flush() or stop() has been called: Failed with `error` when the run
    // met one, else Finished with the counters and the summary text.
    ImportOutcome outcome(int total, int skippedLines, const QString& error) const;

    // Records the local store stored as new since the batch began (all writers of the process).
    int imported() const;
    // Records of which a photo was copied / whose path was refused; exact after flush().
    int photos() const { return m_photos.load(); }
    int refusedPaths() const { return m_refused.load(); }
    // Records the destination already had ("Result" 2).
    int duplicates() const { return m_duplicates; }

    // Replaces the sync of the photo files that runs before each commit (a seam for tests).
    void setPhotoSyncer(PhotoSyncer syncer) { m_syncPhotos = std::move(syncer); }

private:
    void queuePhotos(PhotoJob job);
    void waitForPhotos();
    // Waits for the queued photos and makes them durable; throws db::DbError when it cannot.
    void settlePhotos();
    // Stores the queued records; `nextIoDate` is the time of the first row not yet handled,
    // nullopt when there is none.
    QString storeLocally(const std::optional<QString>& nextIoDate);
    QString storeInCloud(link::Message& record);
    // Moves the last-read time after cloud records; empty moves nothing. Gives the error.
    QString moveCloudLastRead(const QString& ioDate);
    void moveLastRead(const QString& ioDate);
    void lastReadMoved(const QString& ioDate) const;

    db::Database& m_db;
    const ImportContext& m_context;
    QString m_machine;
    int m_batchSize;
    std::unique_ptr<link::IngestRepository> m_repository;
    std::unique_ptr<link::RecordStore> m_store;
    QList<link::Message> m_pending;
    qint64 m_storedAtStart = 0;
    int m_duplicates = 0;
    QString m_cloudAccepted;  // time of the last record the cloud accepted

    QThreadPool m_pool;
    QMutex m_mutex;
    QWaitCondition m_photosDone;
    int m_photosQueued = 0;  // guarded by m_mutex
    std::atomic<int> m_photos{0};
    std::atomic<int> m_refused{0};
    link::PendingPhotoSync m_pendingPhotos;
    PhotoSyncer m_syncPhotos;
};

}  // namespace station::usb
