#include "link/TerminalPhotoFetch.h"

#include <curl/curl.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <mutex>

#include "link/Message.h"
#include "link/PhotoStamp.h"

namespace station::link {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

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
    QByteArray host;  // the server the open connection belongs to
};

TerminalPhotoFetch::TerminalPhotoFetch(TerminalAccess access, QString photoRoot)
    : m_access(std::move(access)), m_photoRoot(std::move(photoRoot)), m_curl(new Curl) {
    GlobalInit();
}

TerminalPhotoFetch::~TerminalPhotoFetch() {
    if (m_curl->handle) {
        curl_easy_cleanup(m_curl->handle);
    }
    delete m_curl;
}

bool TerminalPhotoFetch::download(const QByteArray& url, QByteArray& into) {
    CURL* h = m_curl->handle;
    into.clear();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &into);
    return curl_easy_perform(h) == CURLE_OK;
}

qint64 TerminalPhotoFetch::remoteSize(const QByteArray& url) {
    CURL* h = m_curl->handle;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    const CURLcode done = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (done != CURLE_OK) {
        return -1;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

bool TerminalPhotoFetch::insidePhotoRoot(const QString& target) const {
    // MapPhotoPaths keeps the text of the path inside; a symbolic link on the way could still
    // lead out, so the folder as the file system resolves it is checked too.
    const QString root = QFileInfo(m_photoRoot).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    return !root.isEmpty() && !folder.isEmpty() &&
           (folder == root || folder.startsWith(root + QLatin1Char('/')));
}

int TerminalPhotoFetch::FetchPhotos(const QString& address, const QString& stampText,
                                    const Message& message) {
    const QString img1 = message.text(QStringLiteral("img1"));
    const QString target1 = message.text(QStringLiteral("dst_img1"));
    const QString target2 = message.text(QStringLiteral("dst_img2"));
    if (img1.isEmpty() || target1.isEmpty() || address.isEmpty() || !insidePhotoRoot(target1) ||
        (!target2.isEmpty() && !insidePhotoRoot(target2))) {
        return 0;
    }
    QString host = address;
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    const QByteArray server =
        "ftp://" + QUrl::toAce(host) + ':' + QByteArray::number(m_access.ftpPort);
    if (m_curl->handle && m_curl->host != server) {
        curl_easy_cleanup(m_curl->handle);  // another terminal: its own connection
        m_curl->handle = nullptr;
    }
    if (!m_curl->handle) {
        m_curl->handle = curl_easy_init();
        if (!m_curl->handle) {
            return 0;
        }
        m_curl->host = server;
        CURL* h = m_curl->handle;
        curl_easy_setopt(h, CURLOPT_USERNAME, m_access.ftpUser.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_access.ftpPassword.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, 10L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 10L);
        curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);  // passive
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // image (binary) mode
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        // Without a header callback a SIZE query writes its answer to standard output.
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Discard);
    }

    int stored = 0;
    QByteArray photo;
    if (!download(server + UrlPath(img1), photo)) {
        return stored;
    }
    QBuffer first(&photo);
    first.open(QIODevice::ReadOnly);
    if (!StampPhotoStream(first, target1, stampText)) {
        return stored;
    }
    ++stored;

    const QString img2 = message.text(QStringLiteral("img2"));
    if (img2.isEmpty() || target2.isEmpty()) {
        return stored;
    }
    const QByteArray url2 = server + UrlPath(img2);
    if (remoteSize(url2) <= 0 || !download(url2, photo)) {
        return stored;
    }
    QBuffer second(&photo);
    second.open(QIODevice::ReadOnly);
    if (StampPhotoStream(second, target2, stampText)) {
        ++stored;
    }
    return stored;
}

}  // namespace station::link
