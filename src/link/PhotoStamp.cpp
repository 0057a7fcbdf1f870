#include "link/PhotoStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "link/JpegCodec.h"

namespace station::link {

namespace {

// 40 points on the 96 dpi device the stamp was designed for; pixels, so that the picture's own
// resolution does not change the size.
constexpr int kFontPixels = 53;

QString StampFamily() {
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& name :
             {QStringLiteral("黑体"), QStringLiteral("SimHei"), QStringLiteral("WenQuanYi Zen Hei"),
              QStringLiteral("Noto Sans CJK SC")}) {
            if (installed.contains(name, Qt::CaseInsensitive)) {
                return name;
            }
        }
        return QStringLiteral("Noto Sans CJK SC");
    }();
    return family;
}

// Files up to this size are read whole and decoded straight into the picture when they can be.
constexpr qint64 kMaxDirectBytes = 32 * 1024 * 1024;

bool LoadJpeg(QImageReader& reader, QImage& picture) {
    reader.setAutoDetectImageFormat(false);  // a JPEG only, whatever the name says
    reader.setAutoTransform(false);
    return reader.read(&picture) && !picture.isNull();
}

// A JPEG from the device's read position: the direct decoder where it takes the file, else Qt's.
bool LoadJpeg(QIODevice& device, QImage& picture) {
    if (!device.isSequential() && device.size() - device.pos() <= kMaxDirectBytes) {
        const QByteArray bytes = device.readAll();
        if (std::optional<QImage> decoded = DecodePlainJpeg(bytes)) {
            picture = std::move(*decoded);
            return true;
        }
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, QByteArrayLiteral("jpeg"));
        return LoadJpeg(reader, picture);
    }
    QImageReader reader(&device, QByteArrayLiteral("jpeg"));
    return LoadJpeg(reader, picture);
}

enum class Durability { Now, Deferred };

bool SyncPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        return false;
    }
    const bool synced = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    return ::close(fd) == 0 && synced;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

// Written beside the target and renamed over it, so a failure leaves no half file and an existing
// target as it was. A new file gets the usual permissions, a replaced one keeps its own.
bool ReplaceFile(const QString& target, const QByteArray& bytes, Durability durability) {
    static std::atomic<quint64> serial{0};
    const QByteArray finalName = QFile::encodeName(target);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = finalName + ".stamp" + QByteArray::number(::getpid()) + '-' +
                    QByteArray::number(++serial);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    bool ok = true;
    if (::stat(finalName.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, bytes);
    if (ok && durability == Durability::Now) {
        ok = ::fdatasync(fd) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), finalName.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    if (durability == Durability::Now) {
        SyncPath(QFileInfo(target).path(), true);  // the new name; the data is safe already
    }
    return true;
}

bool SaveStamped(QImage& picture, const QString& target, const QString& text,
                 Durability durability) {
    StampPhoto(picture, text);
    QByteArray bytes;
    if (std::optional<QByteArray> encoded = EncodePlainJpeg(picture, kStampJpegQuality)) {
        bytes = std::move(*encoded);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
        writer.setQuality(kStampJpegQuality);
        if (!writer.write(picture)) {
            return false;
        }
    }
    return ReplaceFile(target, bytes, durability);
}

bool StampFile(const QString& source, const QString& target, const QString& text,
               Durability durability) {
    try {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        QImage picture;
        return LoadJpeg(file, picture) && SaveStamped(picture, target, text, durability);
    } catch (...) {
        return false;
    }
}

// Syncs in flight together let the file system join them into few journal commits; they wait on
// the disk, not on a core.
constexpr int kSyncThreads = 8;
constexpr int kFilesPerSyncThread = 16;

}  // namespace

void StampPhoto(QImage& picture, const QString& text) {
    if (picture.isNull()) {
        return;
    }
    // A decoded JPEG is opaque RGB already and is drawn on as it is; anything else is laid on
    // black first.
    if (picture.format() != QImage::Format_RGB32) {
        QImage bitmap(picture.size(), QImage::Format_RGB32);
        bitmap.fill(Qt::black);
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, picture);
        painter.end();
        bitmap.setDotsPerMeterX(picture.dotsPerMeterX());
        bitmap.setDotsPerMeterY(picture.dotsPerMeterY());
        picture = std::move(bitmap);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    QPainter painter(&picture);
    QFont font(StampFamily());
    font.setPixelSize(kFontPixels);
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    // The positions are the text's top-left corner; QPainter places the baseline.
    const int ascent = painter.fontMetrics().ascent();
    painter.setPen(Qt::black);
    painter.drawText(81, 9 + ascent, text);
    painter.setPen(Qt::white);
    painter.drawText(80, 8 + ascent, text);
}

bool StampPhotoFile(const QString& source, const QString& target, const QString& text) {
    return StampFile(source, target, text, Durability::Now);
}

bool StampPhotoFile(const QString& source, const QString& target, const QString& text,
                    PendingPhotoSync& pending) {
    if (!StampFile(source, target, text, Durability::Deferred)) {
        return false;
    }
    pending.add(target);
    return true;
}

bool StampPhotoStream(QIODevice& stream, const QString& target, const QString& text) {
    try {
        if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly)) {
            return false;
        }
        if (!stream.isReadable() || (!stream.isSequential() && !stream.seek(0))) {
            return false;
        }
        QImage picture;
        return LoadJpeg(stream, picture) && SaveStamped(picture, target, text, Durability::Now);
    } catch (...) {
        return false;
    }
}

void PendingPhotoSync::add(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_files.append(path);
}

QStringList PendingPhotoSync::files() const {
    QMutexLocker lock(&m_mutex);
    return m_files;
}

bool PendingPhotoSync::sync() {
    QStringList files;
    {
        QMutexLocker lock(&m_mutex);
        files.swap(m_files);
    }
    files.removeDuplicates();
    std::atomic<bool> ok{true};
    std::atomic<qsizetype> next{0};
    auto syncFiles = [&] {
        for (qsizetype i = next++; i < files.size(); i = next++) {
            if (!SyncPath(files.at(i), false)) {
                ok = false;
            }
        }
    };
    std::vector<std::thread> helpers;
    const qsizetype threads =
        std::min<qsizetype>(kSyncThreads, files.size() / kFilesPerSyncThread + 1);
    try {
        for (qsizetype i = 1; i < threads; ++i) {
            helpers.emplace_back(syncFiles);
        }
    } catch (...) {
        // Fewer helpers only make it slower.
    }
    syncFiles();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    QStringList folders;
    for (const QString& file : std::as_const(files)) {
        folders.append(QFileInfo(file).path());
    }
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders)) {
        if (!SyncPath(folder, true)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace station::link
