/*
 * Maps a terminal photo path to a file under a USB disk's DCIM folder and uploads it over FTP with
 * libcurl. The path is checked twice: RelativeSegments rejects any segment that could climb out,
 * and DiskPhotoPath rejects an existing file whose canonical path leaves DCIM. CloudUploadPhoto
 * first asks the server for the remote file's size and skips the upload when a file of at least
 * one byte is already there. It then sends the file on the same curl handle, reading it through
 * ReadFile.
 */
#include "usb/CloudPhotoUpload.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "link/CurlFtp.h"
#include "usb/CloudPlatformStore.h"

namespace station::usb {

namespace {

const QString kTerminalPrefix = QStringLiteral("/mnt/mmc/DCIM/");

bool IsPlainSegment(const QString& segment) {
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..") &&
           !segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('\\')) &&
           !segment.contains(QChar(0));
}

// The photo's path below DCIM as plain segments, or empty when any segment could climb out.
QStringList RelativeSegments(const QString& img1) {
    QString relative = img1;
    // remove() drops each occurrence of the prefix; for example "/mnt/mmc/DCIM/100/a.jpg" becomes
    // "100/a.jpg".
    relative.remove(kTerminalPrefix);
    if (relative.startsWith(QLatin1Char('/'))) {
        relative.remove(0, 1);
    }
    if (relative.isEmpty()) {
        return {};
    }
    // Splitting keeps empty parts, so "100//a.jpg" or a trailing slash fails IsPlainSegment and
    // rejects the whole path.
    const QStringList segments = relative.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (!IsPlainSegment(segment)) {
            return {};
        }
    }
    return segments;
}

size_t ReadFile(char* buffer, size_t size, size_t count, void* file) {
    const qint64 n = static_cast<QFile*>(file)->read(buffer, qint64(size * count));
    // A read error aborts the transfer; returning 0 at end of file tells curl the upload is
    // complete.
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

QByteArray UrlOf(const CloudPlatform& platform, const QString& machine,
                 const QStringList& segments) {
    QString host = platform.server.host;
    // A literal IPv6 address must be bracketed in the URL so its colons are not read as the port
    // separator.
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    QByteArray url = "ftp://" + QUrl::toAce(host) + ':' + QByteArray::number(platform.ftpPort);
    // Each part is percent-encoded, so a space or "#" in a name stays part of the path.
    url += '/' + QUrl::toPercentEncoding(machine);
    for (const QString& segment : segments) {
        url += '/' + QUrl::toPercentEncoding(segment);
    }
    return url;
}

// Owns one easy handle and frees it on every return path; copying is deleted so the handle is
// never freed twice.
class Curl {
public:
    Curl() : m_handle(curl_easy_init()) {}
    ~Curl() {
        if (m_handle) {
            curl_easy_cleanup(m_handle);
        }
    }
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;
    CURL* get() const { return m_handle; }

private:
    CURL* m_handle;
};

}  // namespace

QString DiskPhotoPath(const QString& usbRoot, const QString& img1) {
    const QStringList segments = RelativeSegments(img1);
    if (segments.isEmpty() || usbRoot.isEmpty()) {
        return {};
    }
    const QString dcim = QDir(usbRoot).filePath(QStringLiteral("DCIM"));
    const QString path = dcim + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    const QFileInfo info(path);
    // A missing file has no canonical path to compare, so it is returned as built, and
    // CloudUploadPhoto then rejects it as not a file.
    if (info.exists()) {
        // A symbolic link on the disk must not hand out a file from elsewhere.
        const QString canonicalDcim = QFileInfo(dcim).canonicalFilePath();
        if (canonicalDcim.isEmpty() ||
            !info.canonicalFilePath().startsWith(canonicalDcim + QLatin1Char('/'))) {
            return {};
        }
    }
    return path;
}

CloudUploadResult CloudUploadPhoto(const CloudPlatform& platform, const QString& usbRoot,
                                   const QString& img1, const QString& machine) {
    using Kind = CloudUploadResult::Kind;
    const QString local = DiskPhotoPath(usbRoot, img1);
    // machine becomes a folder in the URL, so it must also be one plain segment.
    if (local.isEmpty() || !QFileInfo(local).isFile() || !IsPlainSegment(machine)) {
        return {Kind::NoPhoto, {}};
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        return {Kind::NoPhoto, {}};
    }

    link::CurlGlobalInit();
    Curl curl;
    if (!curl.get()) {
        return {Kind::Skipped, {}};
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    // RelativeSegments runs again here; DiskPhotoPath has already shown the result is non-empty.
    const QByteArray url = UrlOf(platform, machine, RelativeSegments(img1));
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    link::SetFtpBasics(h, platform.ftpUser, platform.ftpPassword, link::CurlFtpLimits{10, 30, 30});
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Creates missing folders on the server and tries the change of folder again when creating one
    // fails.
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &link::CurlDiscard);

    // The size of the remote file; changing into the folder creates it when it is missing.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CURLcode sized = curl_easy_perform(h);
    if (sized == CURLE_OK) {
        curl_off_t length = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // An empty remote file, or one of unknown size (-1), is sent again.
        if (length >= 1) {
            return {Kind::AlreadyThere, {}};
        }
    } else if (sized != CURLE_REMOTE_FILE_NOT_FOUND) {
        return {Kind::Skipped, {}};
    }

    // Cleared so that a message left by the size request is not reported for the upload.
    errorText[0] = '\0';
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFile);
    curl_easy_setopt(h, CURLOPT_READDATA, &file);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    const CURLcode sent = curl_easy_perform(h);
    if (sent != CURLE_OK) {
        // curl's detailed message is preferred; without one, the generic text for the code is
        // used.
        const QString reason = errorText[0] ? QString::fromUtf8(errorText)
                                            : QString::fromUtf8(curl_easy_strerror(sent));
        return {Kind::UploadFailed, reason};
    }
    return {Kind::Uploaded, {}};
}

}  // namespace station::usb
