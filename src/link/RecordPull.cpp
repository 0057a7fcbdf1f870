/*
 * Pulls stored records from one terminal over its command channel. ForegroundPull runs PullRecords
 * on a thread of its own. That thread builds a RecordPuller with its own database connection,
 * record store, channel and photo fetcher, sends GetIoData, and hands each datagram to
 * handleDatagram until a wait ends empty or the pull is cancelled. A good record reply is stored
 * while its photos download on a PhotoFetchThread; a stored record is acknowledged and the next
 * one is requested. Hooks run on the context object's thread through queued calls.
 */
#include "link/RecordPull.h"

#include <QHostAddress>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "common/Gbk.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/PhotoStore.h"
#include "link/RecordPullChannel.h"
#include "link/RecordStore.h"
#include "link/TerminalPhotoFetch.h"

namespace station::link {

namespace {

const QString kCmd = QStringLiteral("CMD");
const QString kResult = QStringLiteral("Result");
const QString kCardId = QStringLiteral("CardID");

// Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
// doubled again: a"b becomes a\"b.
QString EscapedJsonText(QString text) {
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return text;
}

}  // namespace

// Runs a pull's photo downloads one after another on one thread that lives as long as the pull.
// A thread started per record would wait for the scheduler to give a new thread its first turn,
// which on a busy machine takes longer than the download itself.
class PhotoFetchThread {
public:
    PhotoFetchThread() : m_thread([this] { run(); }) {}
    ~PhotoFetchThread() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();  // after every job given
    }
    PhotoFetchThread(const PhotoFetchThread&) = delete;
    PhotoFetchThread& operator=(const PhotoFetchThread&) = delete;

    // The move-only packaged_task is held by a shared_ptr so that the queued std::function stays
    // copyable. The returned future is ready once the worker has run the job, and it rethrows
    // whatever the job threw.
    std::future<FetchedPhotos> start(std::function<FetchedPhotos()> job) {
        auto task = std::make_shared<std::packaged_task<FetchedPhotos()>>(std::move(job));
        std::future<FetchedPhotos> result = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back([task] { (*task)(); });
        }
        m_changed.notify_all();
        return result;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            // The worker leaves only when the queue is empty, so after the destructor sets
            // m_ending every job already queued still runs.
            if (m_jobs.empty()) {
                return;
            }
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_thread;  // last: starts after the members it uses
};

QByteArray PullRequest() {
    return QByteArrayLiteral("{\"Src\":\"WinApp\",\"CMD\":\"GetIoData\"}");
}

// Lets the terminal drop a record, naming it by the card and time the terminal sent, encoded as
// GBK.
QByteArray PullAcknowledgement(const QString& cardId, const QString& szTime) {
    return ToGbk(
        QStringLiteral("{\"CMD\":\"SAVEOK\",\"CardID\":\"%1\",\"IoDate\":\"%2\",\"sign\":4}")
            .arg(EscapedJsonText(cardId), EscapedJsonText(szTime)));
}

// A db::DbError from opening the database leaves the constructor, and PullRecords reports it as
// the pull's error. Store notices are posted to the context's thread instead of being run here.
RecordPuller::RecordPuller(const PullEnvironment& environment, QString machine, QString ipAddr,
                           PullHooks hooks)
    : m_environment(environment),
      m_machine(std::move(machine)),
      m_ipAddr(std::move(ipAddr)),
      m_hooks(std::move(hooks)) {
    m_db = db::Database::Open(environment.databasePath, environment.databasePassword,
                              db::OpenMode::Shared);
    m_repository = std::make_unique<IngestRepository>(*m_db);
    m_store = std::make_unique<RecordStore>(*m_repository, [this](const QString& text) {
        if (m_hooks.recordNotice) {
            post([notice = m_hooks.recordNotice, text] { notice(text); });
        }
    });
    m_channel =
        std::make_unique<RecordPullChannel>(QHostAddress(m_ipAddr), environment.access.commandPort);
    m_photos = std::make_unique<TerminalPhotoFetch>(environment.access, environment.photoRoot);
    m_fetchThread = std::make_unique<PhotoFetchThread>();
    m_stamps = std::make_unique<PhotoStampQueue>();
    // A stop ends a transfer at once, not after the FTP server's time-outs.
    m_photos->setAbortCheck([channel = m_channel.get()] { return channel->interrupted(); });
}

RecordPuller::~RecordPuller() = default;

// Queued to the context's thread; with no context the work is dropped and never run on this
// thread.
void RecordPuller::post(std::function<void()> work) {
    if (m_hooks.context) {
        QMetaObject::invokeMethod(m_hooks.context, std::move(work), Qt::QueuedConnection);
    }
}

// Blocks until the work has run on the context's thread, checking every 20 ms whether the channel
// was interrupted. After an interrupt it can return before the work runs, so the done flag lives
// in a shared Done and the work keeps its own captures.
void RecordPuller::runOnMainAndWait(std::function<void()> work) {
    if (!m_hooks.context) {
        return;
    }
    struct Done {
        QMutex mutex;
        QWaitCondition condition;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([work = std::move(work), done] {
        work();
        QMutexLocker lock(&done->mutex);
        done->done = true;
        done->condition.wakeAll();
    });
    QMutexLocker lock(&done->mutex);
    // A stop does not wait for the main thread, which may itself be waiting for this thread.
    while (!done->done && !m_channel->interrupted()) {
        done->condition.wait(&done->mutex, 20);
    }
}

bool RecordPuller::sendRequest() {
    return m_channel->send(PullRequest());
}

void RecordPuller::reportSilent() {
    if (m_hooks.seen) {
        post([seen = m_hooks.seen] { seen(false); });
    }
}

// Each reply is first tagged with this puller's machine, and only a Result of "OK" goes further.
// Returns true when the store set a positive Result; only then is the terminal acknowledged and
// asked for the next record.
bool RecordPuller::ProcessRecordReply(Message& message) {
    message.set(QStringLiteral("machine"), m_machine);
    if (message.text(kResult) != QLatin1String("OK")) {
        return false;
    }
    // Local paths come from the station's own mapping only, never from the terminal's text.
    for (const char* key : {"img", "img2", "dst_img1", "dst_img2"}) {
        message.remove(QString::fromLatin1(key));
    }
    // The photos come down while the record is committed: neither needs the other, and the
    // acknowledgement waits for both.
    std::future<FetchedPhotos> photos;
    if (MapPhotoPaths(message, m_environment.photoRoot)) {
        // PlateNo "A123" and TimesIdx 3 give the stamp "A123 第3次".
        const QString stamp = QStringLiteral("%1 第%2次")
                                  .arg(message.text(QStringLiteral("PlateNo")))
                                  .arg(message.integer(QStringLiteral("TimesIdx")));
        // The job gets a copy of the message, because the message keeps changing here (IoState,
        // then the store's Result) while the download runs.
        photos = m_fetchThread->start(
            [fetch = m_photos.get(), address = m_ipAddr, stamp, copy = message] {
                return fetch->download(address, stamp, copy);
            });
    }
    message.set(QStringLiteral("IoState"),
                QStringLiteral("第%1次刷卡").arg(message.integer(QStringLiteral("TimesIdx"))));
    const QString cardId = message.text(kCardId);
    const QString szTime = message.text(QStringLiteral("szTime"));
    // Committed when this returns: only then may the terminal forget the record.
    m_store->StoreRecord(message);
    const bool stored = message.integer(kResult) > 0;
    // Waits for the download whether or not the record was stored. An invalid future, left when no
    // paths were mapped, gives empty photos.
    FetchedPhotos fetched = photos.valid() ? photos.get() : FetchedPhotos{};
    if (stored) {
        m_channel->send(PullAcknowledgement(cardId, szTime));
        sendRequest();
    }
    // Stamped while the terminal prepares its next answer.
    m_stamps->add(std::move(fetched));
    return stored;
}

// Any datagram, even one that does not parse, reports the terminal as seen. NewCard, and in the
// background a GetIoData NoRecord that names a card, go to the newCard hook and wait for it, and
// neither counts as a record. A STORE reply is stored but never counted.
bool RecordPuller::handleDatagram(const QByteArray& datagram, bool background) {
    if (m_hooks.seen) {
        post([seen = m_hooks.seen] { seen(true); });
    }
    std::optional<Message> message = Message::Parse(datagram);
    if (!message) {
        return false;
    }
    const QString command = message->text(kCmd);
    const bool namesCard = command == QLatin1String("GetIoData") &&
                           message->text(kResult) == QLatin1String("NoRecord") &&
                           !message->text(kCardId).isEmpty();
    if (command == QLatin1String("NewCard") || (background && namesCard)) {
        if (m_hooks.newCard) {
            runOnMainAndWait(
                [newCard = m_hooks.newCard, text = message->toText()] { newCard(text); });
        }
        return false;
    }
    if (command == QLatin1String("GetIoData")) {
        return ProcessRecordReply(*message);
    }
    if (command == QLatin1String("STORE")) {
        ProcessRecordReply(*message);
    }
    return false;
}

ForegroundPull::ForegroundPull(PullEnvironment environment, QString machine, QString ipAddr,
                               PullHooks hooks, PullTimings timings, QObject* parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_machine(std::move(machine)),
      m_ipAddr(std::move(ipAddr)),
      m_hooks(std::move(hooks)),
      m_timings(timings) {}

// Cancels first so the worker leaves its waits, then joins the worker before the this it captured
// goes away.
ForegroundPull::~ForegroundPull() {
    cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool ForegroundPull::isRunning() const {
    return m_thread && !m_thread->isFinished();
}

// Runs once per object: m_thread is kept after the pull ends, so any later start does nothing.
void ForegroundPull::start() {
    if (m_thread) {
        return;
    }
    m_cancel = false;
    m_thread = QThread::create([this] {
        const PullResult result = PullRecords();
        // Queued back to this object's thread, where the receivers of finished get the result.
        QMetaObject::invokeMethod(this, [this, result] { emit finished(result); });
    });
    m_thread->setObjectName(QStringLiteral("record pull"));
    m_thread->start();
}

// The flag is set before the lock is taken. PullRecords reads it under the same lock when it
// publishes its channel, so a cancel that comes before the channel exists still interrupts it.
void ForegroundPull::cancel() {
    m_cancel = true;
    std::lock_guard lock(m_channelMutex);
    if (m_channel) {
        m_channel->interrupt();
    }
}

PullResult ForegroundPull::PullRecords() {
    PullResult result;
    std::unique_ptr<RecordPuller> puller;
    try {
        puller = std::make_unique<RecordPuller>(m_environment, m_machine, m_ipAddr, m_hooks);
    } catch (const db::DbError& error) {
        result.error = error.text();
        return result;
    }
    {
        std::lock_guard lock(m_channelMutex);
        m_channel = &puller->channel();
        if (m_cancel) {
            m_channel->interrupt();
        }
    }
    RecordPullChannel& channel = puller->channel();
    puller->sendRequest();
    // A cancel during this wait does not count as a time-out.
    std::optional<QByteArray> datagram = channel.wait(m_timings.firstWaitMs);
    result.timedOut = !datagram && !channel.interrupted();
    // The loop ends when a wait of nextWaitMs returns nothing, or right after a datagram once the
    // pull is cancelled.
    while (datagram) {
        try {
            if (puller->handleDatagram(*datagram, false)) {
                ++result.count;
                QMetaObject::invokeMethod(this,
                                          [this, count = result.count] { emit progress(count); });
            }
        } catch (const std::exception&) {
            // One message that fails is dropped; the pull goes on with the next.
        }
        if (m_cancel) {
            break;
        }
        // No pause after a datagram: the next answer is usually on its way already.
        datagram = channel.wait(m_timings.nextWaitMs);
    }
    result.cancelled = m_cancel;
    {
        // Cleared before the puller and its channel are destroyed on return, so cancel never
        // reaches a freed channel.
        std::lock_guard lock(m_channelMutex);
        m_channel = nullptr;
    }
    return result;
}

}  // namespace station::link
