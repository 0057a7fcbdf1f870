#include "usb/ImportBatch.h"

#include <QThread>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "link/IngestRepository.h"
#include "link/RecordStore.h"
#include "usb/CloudStore.h"

namespace station::usb {

namespace {
const QString kResult = QStringLiteral("Result");
const QString kIoDate = QStringLiteral("IoDate");
// The last-read time for a batch whose last accepted record is at `accepted` while rows from
// `next` on are still to come: every such row must stay newer. Empty: do not move.
QString LastReadBefore(const QString& accepted, const std::optional<QString>& next) {
    if (!next || accepted.isEmpty()) {
        return accepted;
    }
    const QDateTime bound = db::FromSqlDateTime(*next);
    if (!bound.isValid()) {
        return {};
    }
    // The stored texts are canonical, so text order is time order.
    return std::min(accepted, db::ToSqlDateTime(bound.addSecs(-1)));
}

}  // namespace

QString CancelledText() {
    return QStringLiteral("数据导入被用户取消！");
}

QString ImportSummaryText(const ImportOutcome& outcome, int skippedLines, int refusedPaths) {
    QString text = QStringLiteral("处理完成，共计导入 %1/%2 条(图片：%3条，重复：%4)。")
                       .arg(outcome.imported)
                       .arg(outcome.total)
                       .arg(outcome.photos)
                       .arg(outcome.duplicates);
    if (skippedLines > 0) {
        text += QStringLiteral("（跳过无法解析的行：%1）").arg(skippedLines);
    }
    if (refusedPaths > 0) {
        text += QStringLiteral("（跳过不安全的照片路径：%1）").arg(refusedPaths);
    }
    return text;
}

QString UnknownTerminalText(qint64 addr, const QString& machine) {
    return QStringLiteral(
               "U盘中的数据来源 %1 号设备(出厂编号:%2)。系统中未有相关配置，请添加指定的设备信息!")
        .arg(addr)
        .arg(machine);
}

ImportOutcome PlainOutcome(ImportOutcome::Kind kind, const QString& text) {
    ImportOutcome outcome;
    outcome.kind = kind;
    outcome.text = text;
    return outcome;
}

ImportOutcome ImportBatch::outcome(int total, int skippedLines, const QString& error) const {
    ImportOutcome result;
    result.imported = imported();
    result.total = total;
    result.photos = photos();
    result.duplicates = duplicates();
    result.skipped = skippedLines + refusedPaths();
    if (!error.isEmpty()) {
        result.kind = ImportOutcome::Kind::Failed;
        result.text = error;
        return result;
    }
    result.kind = ImportOutcome::Kind::Finished;
    result.text = ImportSummaryText(result, skippedLines, refusedPaths());
    return result;
}

ImportBatch::ImportBatch(db::Database& database, const ImportContext& context, QString machine,
                         int batchSize)
    : m_db(database),
      m_context(context),
      m_machine(std::move(machine)),
      m_batchSize(std::max(1, batchSize)),
      m_repository(std::make_unique<link::IngestRepository>(database)),
      m_store(std::make_unique<link::RecordStore>(*m_repository, [](const QString&) {})),
      m_storedAtStart(link::RecordStore::StoredCount()),
      m_syncPhotos([](link::PendingPhotoSync& pending) { return pending.sync(); }) {
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

ImportBatch::~ImportBatch() {
    waitForPhotos();
}

bool ImportBatch::cancelRequested() const {
    return m_context.cancel && m_context.cancel->load();
}

void ImportBatch::reportProgress(int done, int total) const {
    if (m_context.progress) {
        m_context.progress(done, total);
    }
}

int ImportBatch::imported() const {
    return int(link::RecordStore::StoredCount() - m_storedAtStart);
}

ImportBatch::PhotoJob ImportBatch::recordPhotos(const QString& imgPath, const QString& plateNo,
                                                const QString& ioState) const {
    return [imgPath, plateNo, ioState, usbRoot = m_context.usbRoot, photoRoot = m_context.photoRoot,
            machine = m_machine](link::PendingPhotoSync& pending) {
        return CopyRecordPhotos(imgPath, usbRoot, photoRoot, machine, plateNo, ioState, pending);
    };
}

void ImportBatch::queuePhotos(PhotoJob job) {
    {
        QMutexLocker lock(&m_mutex);
        ++m_photosQueued;
    }
    m_pool.start([this, job = std::move(job)] {
        PhotoCopy result = PhotoCopy::NotCopied;
        try {
            result = job(m_pendingPhotos);
        } catch (...) {
            // A photo that cannot be copied only stays uncounted.
        }
        if (result == PhotoCopy::Copied) {
            ++m_photos;
        } else if (result == PhotoCopy::Refused) {
            ++m_refused;
        }
        QMutexLocker lock(&m_mutex);
        if (--m_photosQueued == 0) {
            m_photosDone.wakeAll();
        }
    });
}

void ImportBatch::waitForPhotos() {
    QMutexLocker lock(&m_mutex);
    while (m_photosQueued > 0) {
        m_photosDone.wait(&m_mutex);
    }
}

void ImportBatch::settlePhotos() {
    waitForPhotos();
    if (!m_syncPhotos(m_pendingPhotos)) {
        throw db::DbError(QStringLiteral("照片未能写入磁盘"));
    }
}

QString ImportBatch::add(link::Message record, PhotoJob photos) {
    if (m_context.destination == ImportDestination::Cloud) {
        if (photos) {
            queuePhotos(std::move(photos));
        }
        return storeInCloud(record);
    }
    if (m_pending.size() >= m_batchSize) {
        const QString error = storeLocally(record.text(kIoDate));
        if (!error.isEmpty()) {
            return error;
        }
    }
    if (photos) {
        queuePhotos(std::move(photos));
    }
    m_pending.append(std::move(record));
    return {};
}

QString ImportBatch::flush() {
    const QString error = m_context.destination == ImportDestination::Cloud
                              ? moveCloudLastRead(m_cloudAccepted)
                              : storeLocally(std::nullopt);
    waitForPhotos();
    return error;
}

QString ImportBatch::stop(const QString& nextIoDate) {
    // Rows come in time order: those not handled are no older than the last handled one.
    const QString next =
        nextIoDate.isEmpty() && !m_pending.isEmpty() ? m_pending.last().text(kIoDate) : nextIoDate;
    const QString error = storeLocally(next);
    waitForPhotos();
    return error;
}

QString ImportBatch::storeLocally(const std::optional<QString>& nextIoDate) {
    if (m_pending.isEmpty()) {
        return {};
    }
    QList<link::Message*> records;
    records.reserve(m_pending.size());
    for (link::Message& record : m_pending) {
        records << &record;
    }
    // The photos are awaited and synced before the write transaction begins: it holds only the
    // inserts, so other connections are never kept waiting on slow photo work.
    try {
        settlePhotos();
    } catch (const db::DbError& error) {
        m_pending.clear();
        return error.text();
    }
    QString movedTo;
    const QString error = m_store->StoreRecords(records, [&] {
        for (auto it = records.crbegin(); it != records.crend(); ++it) {
            if ((*it)->integer(kResult) > 0) {
                movedTo = (*it)->text(kIoDate);
                break;
            }
        }
        movedTo = LastReadBefore(movedTo, nextIoDate);
        if (!movedTo.isEmpty()) {
            moveLastRead(movedTo);
        }
    });
    QList<link::Message> done;
    done.swap(m_pending);
    if (!error.isEmpty()) {
        return error;
    }
    for (const link::Message& record : done) {
        const qint64 result = record.integer(kResult);
        if (result == 2) {
            ++m_duplicates;
        } else if (result <= 0 && m_context.status) {
            m_context.status(record.text(QStringLiteral("Info")));
        }
    }
    lastReadMoved(movedTo);
    return {};
}

QString ImportBatch::storeInCloud(link::Message& record) {
    if (!m_context.cloud) {
        return QStringLiteral("不能连接到云平台！");
    }
    const QString error = m_context.cloud->storeRecord(record, m_context.usbRoot);
    waitForPhotos();
    if (!error.isEmpty()) {
        return error;
    }
    const qint64 result = record.integer(kResult);
    if (result <= 0) {
        return {};
    }
    if (result == 2) {
        ++m_duplicates;
    }
    // The next row may share this second: until the run ends the time stays a second before
    // it, so a stop or a refusal leaves the rest of the second to the next run (which the cloud
    // answers as already stored for those it has).
    m_cloudAccepted = record.text(kIoDate);
    return moveCloudLastRead(LastReadBefore(m_cloudAccepted, m_cloudAccepted));
}

QString ImportBatch::moveCloudLastRead(const QString& ioDate) {
    if (ioDate.isEmpty()) {
        return {};
    }
    try {
        settlePhotos();
        db::Transaction transaction(m_db);
        moveLastRead(ioDate);
        transaction.commit();
    } catch (const db::DbError& error) {
        return error.text();
    }
    lastReadMoved(ioDate);
    return {};
}

void ImportBatch::moveLastRead(const QString& ioDate) {
    if (m_machine.isEmpty()) {
        return;
    }
    // After some errors the engine ends the transaction by itself; the time must not then be
    // committed alone, ahead of records that were rolled back.
    if (!m_db.inTransaction()) {
        throw db::DbError(QStringLiteral("数据库事务已被中止"));
    }
    m_repository->moveLastRead(m_machine, ioDate);
}

void ImportBatch::lastReadMoved(const QString& ioDate) const {
    if (!ioDate.isEmpty() && !m_machine.isEmpty() && m_context.lastReadMoved) {
        m_context.lastReadMoved(db::FromSqlDateTime(ioDate));
    }
}

}  // namespace station::usb
