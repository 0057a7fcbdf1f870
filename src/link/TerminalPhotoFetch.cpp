/*
 * Copies a record's one or two photos from the terminal's FTP server with libcurl and stamps them
 * into files below the photo root. This is done either at once through FetchPhotos or later by
 * PhotoStampQueue's worker threads. A fetcher keeps one easy handle and one multi handle per
 * server and resets both when the server text changes. Each transfer is driven by a polling loop
 * that checks the abort callback between polls. PhotoStampQueue shares one mutex-guarded deque
 * between two workers: add() blocks while eight entries wait, drain() waits for an empty queue
 * with no busy worker, and destruction lets the workers empty the queue before they are joined.
 */
#include "link/TerminalPhotoFetch.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "link/CurlFtp.h"
#include "link/Message.h"
#include "link/PhotoStamp.h"

namespace station::link {

namespace {

// libcurl write callback: the limit counts the bytes already collected plus this chunk, so a photo
// above 32 MiB makes get() return false.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* bytes = static_cast<QByteArray*>(target);
    const size_t n = size * count;
    if (bytes->size() + qint64(n) > TerminalPhotoFetch::kMaxPhotoBytes) {
        return 0;  // ends the transfer with an error
    }
    bytes->append(data, qsizetype(n));
    return n;
}

// An absolute terminal path as a URL path that the server gets whole ("RETR /mnt/…").
QByteArray UrlPath(const QString& terminalPath) {
    // The encoded leading slash gives the server an absolute path. For example, "/mnt/a b.jpg"
    // becomes "/%2Fmnt/a%20b.jpg", and "//" collapses because empty segments are skipped.
    QByteArray path = "/%2F";
    const QStringList segments = terminalPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        path += (i == 0 ? "" : "/") + QUrl::toPercentEncoding(segments.at(i));
    }
    return path;
}

}  // namespace

struct TerminalPhotoFetch::Curl {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;  // holds the open connection between transfers
    QByteArray host;         // the server the open connection belongs to

    // One transfer. The easy interface's own wait can sleep a whole second on a reply that has
    // already arrived (seen before FTP data connections); this loop never sleeps longer than a
    // few milliseconds at a time.
    CURLcode perform(const std::function<bool()>& abort) {
        // The multi handle is created on the first transfer and kept afterwards, so the connection
        // it holds serves the later transfers.
        if (!multi) {
            multi = curl_multi_init();
            if (!multi) {
                return CURLE_OUT_OF_MEMORY;
            }
        }
        // When the add fails, nothing is polled, and nothing needs removing.
        if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        CURLcode result = CURLE_OK;
        int running = 1;
        while (running > 0) {
            // A failure at the multi level has no easy-handle result, so it is reported as a
            // receive error.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running > 0) {
                // The abort check runs only while the transfer is still going. That is at most
                // about every kPollMs (5 ms) plus the time one perform step takes.
                if (abort && abort()) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
                curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
            }
        }
        int left = 0;
        // Every queued message is read, so none is left over for the next transfer. Only this
        // handle's DONE message sets the result, and only when no earlier error was recorded.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (result == CURLE_OK && message->msg == CURLMSG_DONE &&
                message->easy_handle == handle) {
                result = message->data.result;
            }
        }
        // The handle is removed after each transfer so the next one can add it again, while the
        // multi handle keeps the connection.
        curl_multi_remove_handle(multi, handle);
        return result;
    }

    void reset() {
        if (handle) {
            curl_easy_cleanup(handle);
            handle = nullptr;
        }
        if (multi) {
            curl_multi_cleanup(multi);  // closes the connection
            multi = nullptr;
        }
    }

    static constexpr int kPollMs = 5;
};

TerminalPhotoFetch::TerminalPhotoFetch(TerminalAccess access, QString photoRoot)
    : m_access(std::move(access)), m_photoRoot(std::move(photoRoot)), m_curl(new Curl) {
    CurlGlobalInit();
}

TerminalPhotoFetch::~TerminalPhotoFetch() {
    m_curl->reset();
    delete m_curl;
}

bool TerminalPhotoFetch::get(const QByteArray& url, QByteArray& into) {
    CURL* h = m_curl->handle;
    into.clear();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // The handle is reused between transfers, so body download and the write target are set again
    // each time.
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &into);
    return m_curl->perform(m_abort) == CURLE_OK;
}

qint64 TerminalPhotoFetch::remoteSize(const QByteArray& url) {
    CURL* h = m_curl->handle;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlDiscard);
    const CURLcode done = m_curl->perform(m_abort);
    // NOBODY is restored even after a failure so the next get() downloads the body again.
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (done != CURLE_OK) {
        return -1;
    }
    curl_off_t length = -1;
    // The length stays -1 when libcurl cannot tell it; download()'s "> 0" test then skips the
    // second photo.
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

bool TerminalPhotoFetch::insidePhotoRoot(const QString& target) const {
    // MapPhotoPaths keeps the text of the path inside; a symbolic link on the way could still
    // lead out, so the folder as the file system resolves it is checked too.
    const QString root = QFileInfo(m_photoRoot).canonicalFilePath();
    // The folder is resolved rather than the file, because the file may not exist yet and
    // canonicalFilePath() gives empty text for a missing path.
    const QString folder = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    // The '/' keeps a sibling from passing: with root "/data/PIC", the folder "/data/PIC2" does
    // not start with "/data/PIC/".
    return !root.isEmpty() && !folder.isEmpty() &&
           (folder == root || folder.startsWith(root + QLatin1Char('/')));
}

int TerminalPhotoFetch::FetchPhotos(const QString& address, const QString& stampText,
                                    const Message& message) {
    return StampFetchedPhotos(download(address, stampText, message));
}

FetchedPhotos TerminalPhotoFetch::download(const QString& address, const QString& stampText,
                                           const Message& message) {
    FetchedPhotos photos;
    photos.stampText = stampText;
    const QString img1 = message.text(QStringLiteral("img1"));
    const QString target1 = message.text(QStringLiteral("dst_img1"));
    const QString target2 = message.text(QStringLiteral("dst_img2"));
    // All checks come before any network work. The early return leaves both targets empty, so
    // nothing is stamped or queued.
    if (img1.isEmpty() || target1.isEmpty() || address.isEmpty() || !insidePhotoRoot(target1) ||
        (!target2.isEmpty() && !insidePhotoRoot(target2))) {
        return photos;
    }
    QString host = address;
    // A colon marks an IPv6 literal, which needs brackets in a URL: "fe80::1" becomes "[fe80::1]".
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    const QByteArray server =
        "ftp://" + QUrl::toAce(host) + ':' + QByteArray::number(m_access.ftpPort);
    // The compared text includes the port, so the same address with another port also gets a fresh
    // connection.
    if (m_curl->handle && m_curl->host != server) {
        m_curl->reset();  // another terminal: its own connection
    }
    if (!m_curl->handle) {
        m_curl->handle = curl_easy_init();
        if (!m_curl->handle) {
            return photos;
        }
        m_curl->host = server;
        CURL* h = m_curl->handle;
        SetFtpBasics(h, m_access.ftpUser, m_access.ftpPassword, CurlFtpLimits{5, 10, 10});
        // With NOCWD the full path goes in a single command, which is why UrlPath keeps the path
        // absolute.
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    }

    if (!get(server + UrlPath(img1), photos.first)) {
        // Partial bytes are dropped, and target1 stays empty, so this record stores no photo.
        photos.first.clear();
        return photos;
    }
    photos.target1 = target1;
    const QString img2 = message.text(QStringLiteral("img2"));
    if (img2.isEmpty() || target2.isEmpty()) {
        return photos;
    }
    const QByteArray url2 = server + UrlPath(img2);
    // Asking the size first skips a missing or empty second photo without a failed download. The
    // first photo is kept either way; target2 set only on success is what lets the second one be
    // stored.
    if (remoteSize(url2) > 0 && get(url2, photos.second)) {
        photos.target2 = target2;
    } else {
        photos.second.clear();
    }
    return photos;
}

int StampFetchedPhotos(const FetchedPhotos& photos) {
    int stored = 0;
    const std::pair<const QByteArray*, const QString*> steps[] = {
        {&photos.first, &photos.target1}, {&photos.second, &photos.target2}};
    for (const auto& [bytes, target] : steps) {
        // The targets decide what is stored: empty target1 gives 0, and empty target2 stops after
        // the first. If the first is stamped and the second fails, the result is 1.
        if (target->isEmpty()) {
            break;
        }
        QBuffer stream;
        stream.setData(*bytes);
        stream.open(QIODevice::ReadOnly);
        if (!StampPhotoStream(stream, *target, photos.stampText)) {
            break;
        }
        ++stored;
    }
    return stored;
}

// Two stamp at once: the decoding and encoding of a photo takes longer than the exchange of a
// record, and a station has more than one core.
constexpr int kWorkers = 2;

struct PhotoStampQueue::State {
    // Each entry holds up to two photos of at most 32 MiB each, so waiting photos are capped at 8
    // × 2 × 32 = 512 MiB.
    static constexpr int kMaxWaiting = 8;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<FetchedPhotos> waiting;
    int busy = 0;
    bool ending = false;
    std::vector<std::thread> workers;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // Once ending is set, workers keep taking entries until the deque is empty, so no
            // added photo is lost.
            changed.wait(lock, [this] { return ending || !waiting.empty(); });
            if (waiting.empty()) {
                return;  // ending, and everything written
            }
            FetchedPhotos photos = std::move(waiting.front());
            waiting.pop_front();
            // busy is raised under the lock, before it is released, so drain() never sees an empty
            // deque with zero busy while a photo is still being stamped.
            ++busy;
            // This wakes an add() that is waiting for room.
            changed.notify_all();
            lock.unlock();
            // Stamping runs outside the lock, so the other worker and add() can go on meanwhile.
            StampFetchedPhotos(photos);
            lock.lock();
            --busy;
            // This wakes drain() and the destructor's workers once the last photo is done.
            changed.notify_all();
        }
    }
};

PhotoStampQueue::PhotoStampQueue() : m_state(std::make_unique<State>()) {
    for (int i = 0; i < kWorkers; ++i) {
        // The raw State pointer stays valid: the destructor joins every worker before the
        // unique_ptr frees State.
        m_state->workers.emplace_back([state = m_state.get()] {
            // Background work: the pull's exchange and the window go first.
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
            state->run();
        });
    }
}

PhotoStampQueue::~PhotoStampQueue() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->changed.notify_all();
    // Each worker returns only once the deque is empty, so the join also waits for every queued
    // photo.
    for (std::thread& worker : m_state->workers) {
        worker.join();
    }
}

void PhotoStampQueue::add(FetchedPhotos photos) {
    // An entry without target1 would store nothing, so it never takes a queue slot.
    if (photos.target1.isEmpty()) {
        return;
    }
    std::unique_lock lock(m_state->mutex);
    // The caller, usually a pull, stops here while eight entries wait, until a worker takes one.
    m_state->changed.wait(lock, [this] { return m_state->waiting.size() < State::kMaxWaiting; });
    m_state->waiting.push_back(std::move(photos));
    m_state->changed.notify_all();
}

void PhotoStampQueue::drain() {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->waiting.empty() && m_state->busy == 0; });
}

}  // namespace station::link
