#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "common/SettingsFile.h"

class QThread;

namespace station::db {
class Database;
}

namespace station::link {

class IngestRepository;
class Message;
class RecordPullChannel;
class RecordStore;
class PhotoStampQueue;
class PhotoFetchThread;
class TerminalPhotoFetch;

// What a pull needs besides its terminal: the terminal's ports and FTP account, the photo store,
// and the database a pulling thread opens a connection of its own to.
struct PullEnvironment {
    TerminalAccess access;
    QString photoRoot;
    QString databasePath;
    QString databasePassword;
};

// The waits of a pull. Tests shorten them.
struct PullTimings {
    int firstWaitMs = 3000;  // for the answer to the first request
    int nextWaitMs = 1000;   // for each further datagram
    int pauseMs = 100;       // after a turn that got nothing
};

// The main thread's side of a pull. Each function runs in the thread of `context` (an object
// on the main thread), handed over by a queued call; a missing function is skipped.
struct PullHooks {
    QObject* context = nullptr;
    // A record was handled; the message text carries the outcome.
    std::function<void(const QString& messageText)> recordNotice;
    // A terminal reported a card (HandleNewCard).
    std::function<void(const QString& messageText)> newCard;
    // The terminal was heard from (LastSeen ← now, Online ← yes), or stayed silent (Online ← no).
    std::function<void(bool heard)> seen;
};

// The request for the next record, sent as this exact text.
QByteArray PullRequest();
// The acknowledgement of a stored record: the terminal's card number and its own key "szTime".
// Quotes and backslashes inside the values are escaped, so the text stays one JSON object.
QByteArray PullAcknowledgement(const QString& cardId, const QString& szTime);

// One terminal's pull on the thread that receives its answers: its own UDP socket to the
// terminal's command port, its own database connection, record store and FTP client. Create,
// use and destroy it on that thread; channel().interrupt() may be called from any thread.
class RecordPuller {
public:
    // Opens the database connection; throws db::DbError when it cannot.
    RecordPuller(const PullEnvironment& environment, QString machine, QString ipAddr,
                 PullHooks hooks);
    ~RecordPuller();

    RecordPullChannel& channel() { return *m_channel; }
    bool sendRequest();

    // Stores one answer carrying a record ("GetIoData" or "STORE"): photos downloaded, the record
    // stored and committed, then acknowledged and the next record asked for. The photos are
    // stamped into the photo store meanwhile, on a thread of their own; all of them are written
    // before this puller is gone. True when the record was stored or found already stored (and
    // so acknowledged).
    bool ProcessRecordReply(Message& message);

    // One datagram of a pull. Gives true when it was a record answer counted by the foreground
    // pull. `background`: a "NoRecord" answer naming a card is handed over as a new card too.
    bool handleDatagram(const QByteArray& datagram, bool background);

    // Tells the main thread the terminal stayed silent.
    void reportSilent();

private:
    // Runs `work` on the main thread and waits for it, or until the channel is interrupted.
    void runOnMainAndWait(std::function<void()> work);
    void post(std::function<void()> work);

    PullEnvironment m_environment;
    QString m_machine;
    QString m_ipAddr;
    PullHooks m_hooks;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<IngestRepository> m_repository;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<RecordPullChannel> m_channel;  // outlives the fetcher, which asks it
    std::unique_ptr<TerminalPhotoFetch> m_photos;
    std::unique_ptr<PhotoFetchThread> m_fetchThread;  // gone before the fetcher it uses
    std::unique_ptr<PhotoStampQueue> m_stamps;
};

// How a foreground pull ended.
struct PullResult {
    int count = 0;          // records stored or found already stored
    bool timedOut = false;  // no answer to the first request
    bool cancelled = false;
    QString error;  // the database could not be opened
};

// PullRecords on a worker thread: the window stays painted and shows `progress`; cancel() ends
// the pull after the record in hand. Lives on the main thread; `finished` comes after every hook
// call of the pull. Destroying it cancels and waits.
class ForegroundPull : public QObject {
    Q_OBJECT
public:
    ForegroundPull(PullEnvironment environment, QString machine, QString ipAddr, PullHooks hooks,
                   PullTimings timings = {}, QObject* parent = nullptr);
    ~ForegroundPull() override;

    void start();
    void cancel();
    bool isRunning() const;

signals:
    void progress(int count);
    void finished(const station::link::PullResult& result);

private:
    PullResult PullRecords();

    PullEnvironment m_environment;
    QString m_machine;
    QString m_ipAddr;
    PullHooks m_hooks;
    PullTimings m_timings;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    std::mutex m_channelMutex;
    RecordPullChannel* m_channel = nullptr;  // the running pull's, under the mutex
};

}  // namespace station::link
