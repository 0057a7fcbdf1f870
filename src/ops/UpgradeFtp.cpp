/*
 * Wraps libcurl for one FTP account. connect() logs in once and keeps the easy handle with a multi
 * handle, so later size(), download() and upload() calls reuse the same connection. Each of these
 * operations sets options on the shared easy handle, runs it through perform(), then resets the
 * options the next operation would otherwise inherit. perform() drives the multi handle in short
 * polls, calls the pump callback between polls, checks the cancel callback and maps the curl
 * result to an FtpOutcome kind. After close(), every operation fails with "Not connected." until
 * the next connect().
 */
#include "ops/UpgradeFtp.h"

#include <curl/curl.h>

#include <QIODevice>
#include <QUrl>

#include "link/CurlFtp.h"

namespace station::ops {

namespace {

// This is the longest a wait goes, in milliseconds, without pumping events or checking for a
// cancel.
constexpr int kPollMs = 5;

struct Sink {
    QIODevice* device = nullptr;
    const UpgradeFtp::Progress* progress = nullptr;
    qint64 done = 0;
};

// The write callback keeps a running byte total and reports it after each chunk; for example,
// chunks of 16384 and 1000 bytes report 16384 and then 17384.
size_t WriteTo(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    const size_t n = size * count;
    if (sink->device->write(data, qint64(n)) != qint64(n)) {
        return 0;  // ends the transfer with an error
    }
    sink->done += qint64(n);
    // An empty progress function is skipped.
    if (*sink->progress) {
        (*sink->progress)(sink->done);
    }
    return n;
}

// libcurl's progress hook: a non-zero return ends the transfer.
int Abort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<const std::function<bool()>*>(self))() ? 1 : 0;
}

// The read callback for uploads returns the bytes read; 0 at the end of the device ends the
// upload, and a read error aborts it.
size_t ReadFrom(char* buffer, size_t size, size_t count, void* source) {
    const qint64 n = static_cast<QIODevice*>(source)->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

}  // namespace

struct UpgradeFtp::Curl {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;  // holds the open connection between transfers
    // libcurl writes its last error message here; perform() clears it before each run.
    char error[CURL_ERROR_SIZE] = {};

    void reset() {
        if (handle) {
            curl_easy_cleanup(handle);
            handle = nullptr;
        }
        if (multi) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
    }
};

UpgradeFtp::UpgradeFtp(std::function<void()> pump, std::function<bool()> cancelled)
    : m_pump(std::move(pump)), m_cancelled(std::move(cancelled)), m_curl(new Curl) {
    // libcurl's global initialisation happens before any handle is made.
    link::CurlGlobalInit();
}

UpgradeFtp::~UpgradeFtp() {
    close();
    delete m_curl;
}

void UpgradeFtp::close() {
    m_curl->reset();
    m_connected = false;
}

QByteArray UpgradeFtp::url(const QString& name) const {
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(m_account.host);
    url.setPort(m_account.port);
    url.setPath(QLatin1Char('/') + name);
    return url.toEncoded();
}

FtpOutcome UpgradeFtp::perform() {
    CURL* h = m_curl->handle;
    if (!h) {
        return {FtpOutcome::Kind::Failed, QStringLiteral("Not connected.")};
    }
    // The buffer is cleared so that an earlier failure's text is never reported for this run.
    m_curl->error[0] = '\0';
    CURLcode result = CURLE_OK;
    // A cancel raised beforehand skips the transfer entirely and maps to Cancelled below.
    if (isCancelled()) {
        result = CURLE_ABORTED_BY_CALLBACK;
    } else if (curl_multi_add_handle(m_curl->multi, h) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        while (running > 0) {
            // A failure of the multi handle itself is reported as a receive error.
            if (curl_multi_perform(m_curl->multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running > 0) {
                curl_multi_poll(m_curl->multi, nullptr, 0, kPollMs, nullptr);
                if (m_pump) {
                    m_pump();
                }
                // The progress hook may not run while a connection is still being made.
                if (isCancelled()) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
            }
        }
        int left = 0;
        // The easy handle's own result comes from its completion message, unless the loop has
        // already set a result.
        while (CURLMsg* message = curl_multi_info_read(m_curl->multi, &left)) {
            if (result == CURLE_OK && message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
            }
        }
        // The handle is removed after each run so the next operation can add it again.
        curl_multi_remove_handle(m_curl->multi, h);
    }
    FtpOutcome outcome;
    if (result == CURLE_OK) {
        return outcome;
    }
    // libcurl's detailed message is preferred over its generic text for the code.
    outcome.text = QString::fromUtf8(m_curl->error[0] ? m_curl->error : curl_easy_strerror(result));
    // An abort counts as Cancelled only while the cancel callback still reports true. A timeout is
    // recognised by its code or by "timed out" in the message.
    if (result == CURLE_ABORTED_BY_CALLBACK && isCancelled()) {
        outcome.kind = FtpOutcome::Kind::Cancelled;
    } else if (result == CURLE_REMOTE_FILE_NOT_FOUND) {
        outcome.kind = FtpOutcome::Kind::NotFound;
    } else if (result == CURLE_OPERATION_TIMEDOUT ||
               outcome.text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) {
        outcome.kind = FtpOutcome::Kind::TimedOut;
    } else {
        outcome.kind = FtpOutcome::Kind::Failed;
    }
    return outcome;
}

FtpOutcome UpgradeFtp::connect(const FtpAccount& account) {
    close();
    m_account = account;
    m_curl->handle = curl_easy_init();
    m_curl->multi = curl_multi_init();
    if (!m_curl->handle || !m_curl->multi) {
        close();
        return {FtpOutcome::Kind::Failed,
                QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
    }
    CURL* h = m_curl->handle;
    link::SetFtpBasics(h, account.user, account.password, link::CurlFtpLimits{15, 30, 30});
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curl->error);
    // The progress hook is installed only when there is a cancel callback; NOPROGRESS 0 is needed
    // for libcurl to call it.
    if (m_cancelled) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Abort);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &m_cancelled);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    // The log-in alone: the folder listing is not fetched.
    curl_easy_setopt(h, CURLOPT_URL, url(QString()).constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &link::CurlDiscard);
    FtpOutcome outcome = perform();
    // A failed login closes both handles, so m_connected becomes true only after a successful
    // login.
    if (!outcome.ok()) {
        close();
        return outcome;
    }
    m_connected = true;
    return outcome;
}

FtpOutcome UpgradeFtp::size(const QString& name, qint64& bytes) {
    CURL* h = m_curl->handle;
    if (!h) {
        return perform();
    }
    // UPLOAD is cleared so that a size query never starts as an upload.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_URL, url(name).constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &link::CurlDiscard);
    const FtpOutcome outcome = perform();
    // NOBODY is turned off again so that a later download fetches the body.
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A failed query reports -1 whatever length libcurl holds.
    bytes = outcome.ok() ? qint64(length) : -1;
    return outcome;
}

FtpOutcome UpgradeFtp::download(const QString& name, QIODevice& into, const Progress& progress) {
    CURL* h = m_curl->handle;
    if (!h) {
        return perform();
    }
    // The sink lives in this stack frame; WRITEDATA is reset after perform(), so the handle keeps
    // no pointer to it.
    Sink sink{&into, &progress, 0};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_URL, url(name).constData());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteTo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    const FtpOutcome outcome = perform();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &link::CurlDiscard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    return outcome;
}

FtpOutcome UpgradeFtp::upload(const QString& name, QIODevice& from) {
    CURL* h = m_curl->handle;
    if (!h) {
        return perform();
    }
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_URL, url(name).constData());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFrom);
    curl_easy_setopt(h, CURLOPT_READDATA, &from);
    // A size is declared only for random-access devices of known size, as the bytes left from the
    // current position; for example, a 1000-byte buffer at position 0 declares 1000.
    if (from.size() >= 0 && !from.isSequential()) {
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(from.size() - from.pos()));
    }
    const FtpOutcome outcome = perform();
    // These options are reset so the next operation does not inherit upload mode, the device
    // pointer or the declared size.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    return outcome;
}

}  // namespace station::ops
