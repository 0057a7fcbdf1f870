#include "link/PhotoStamp.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace station::link {

namespace {

constexpr int kJpegQuality = 90;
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

bool LoadJpeg(QImageReader& reader, QImage& picture) {
    reader.setAutoDetectImageFormat(false);  // a JPEG only, whatever the name says
    reader.setAutoTransform(false);
    return reader.read(&picture) && !picture.isNull();
}

bool SaveStamped(QImage& picture, const QString& target, const QString& text) {
    StampPhoto(picture, text);
    // Written beside the target and renamed over it, so a failure leaves no half file.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QImageWriter writer(&file, QByteArrayLiteral("jpeg"));
    writer.setQuality(kJpegQuality);
    if (!writer.write(picture)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

void StampPhoto(QImage& picture, const QString& text) {
    if (picture.isNull()) {
        return;
    }
    QImage bitmap(picture.size(), QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, picture);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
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
    painter.end();
    bitmap.setDotsPerMeterX(picture.dotsPerMeterX());
    bitmap.setDotsPerMeterY(picture.dotsPerMeterY());
    picture = std::move(bitmap);
}

bool StampPhotoFile(const QString& source, const QString& target, const QString& text) {
    try {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        QImageReader reader(&file, QByteArrayLiteral("jpeg"));
        QImage picture;
        return LoadJpeg(reader, picture) && SaveStamped(picture, target, text);
    } catch (...) {
        return false;
    }
}

bool StampPhotoStream(QIODevice& stream, const QString& target, const QString& text) {
    try {
        if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly)) {
            return false;
        }
        if (!stream.isReadable() || (!stream.isSequential() && !stream.seek(0))) {
            return false;
        }
        QImageReader reader(&stream, QByteArrayLiteral("jpeg"));
        QImage picture;
        return LoadJpeg(reader, picture) && SaveStamped(picture, target, text);
    } catch (...) {
        return false;
    }
}

}  // namespace station::link
