#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace station::link {

class IngestRepository;
class Message;

// A card number with nothing readable in it (empty, spaces, control or invisible characters):
// no card, and no vehicle's trip.
bool IsBlankCardNumber(const QString& cardId);

// Stores swipe records in IoData: adds unknown cards on the way, filters the same card at the
// same second, and writes the outcome into the message ("Result", "Info", "PlateNoYun") with
// the message turned into the answer ("Dst" the old "Src", "Src" "MARLO"). Every call ends in
// a notice carrying the message text, refused records included. Every record gets an outcome
// of this store's own: a refused one answers "Result" 0 with "存储记录出错: " and the reason.
// One store per connection and thread.
class RecordStore {
public:
    using Notice = std::function<void(const QString& messageText)>;

    RecordStore(IngestRepository& repository, Notice notice);

    // Stores one record in a transaction of its own.
    void StoreRecord(Message& record);
    // Stores several records in one transaction; every outcome is final only after the commit,
    // and a failed commit turns every stored outcome into a failure. `beforeCommit`, when given,
    // runs inside the same transaction after the outcomes are set (a caller's own statements
    // that must commit with the records); a db::DbError it throws fails the whole batch. Gives
    // the engine's text when the batch was not committed, else an empty text.
    QString StoreRecords(const QList<Message*>& records,
                         const std::function<void()>& beforeCommit = {});

    // Records stored as new since start or the last reset, process-wide.
    static qint64 StoredCount() { return s_storedCount.load(); }
    static void ResetStoredCount() { s_storedCount.store(0); }

private:
    // The statements of one record inside an open transaction; true when a row was inserted.
    bool storeInTransaction(Message& record);
    void failStored(Message& record, const QString& errorText);

    IngestRepository& m_repository;
    Notice m_notice;
    static std::atomic<qint64> s_storedCount;
};

}  // namespace station::link
