#include "link/PhotoStore.h"

#include <QDir>
#include <QFileInfo>

namespace station::link {

namespace {

const QString kImg1 = QStringLiteral("img1");

// A machine code names one folder: a plain file name, nothing that climbs or descends.
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// The photo path below the terminal's root, without its leading separator: every segment a
// plain name, so that joining it to a folder cannot leave that folder.
bool IsSafeRelative(const QString& relative) {
    if (relative.isEmpty()) {
        return false;
    }
    const QStringList segments = relative.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (!IsPlainName(segment)) {
            return false;
        }
    }
    return true;
}

QString RemoveFirst(const QString& text, const QString& part) {
    const qsizetype at = text.indexOf(part);
    if (at < 0) {
        return text;
    }
    QString result = text;
    return result.remove(at, part.size());
}

}  // namespace

QString ChangeFileExt(const QString& path, const QString& ext) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) {
        return path + ext;
    }
    return path.left(dot) + ext;
}

QString StoredImg1(const QString& img1) {
    return RemoveFirst(img1, QString(kTerminalPhotoRoot) + QLatin1Char('/'));
}

bool MapPhotoPaths(Message& record, const QString& photoRoot) {
    if (record.text(kImg1).isEmpty()) {
        record.set(kImg1, record.text(QStringLiteral("imgPath")));
    }
    const QString img1 = record.text(kImg1);
    const QString machine = record.text(QStringLiteral("machine"));
    const QString img = RemoveFirst(img1, QString(kTerminalPhotoRoot));
    const QString relative = img.startsWith(QLatin1Char('/')) ? img.mid(1) : img;
    if (photoRoot.isEmpty() || !IsPlainName(machine) || !IsSafeRelative(relative)) {
        return false;
    }

    const QString machineFolder = QDir::cleanPath(photoRoot + QLatin1Char('/') + machine);
    const QString dstImg1 = QDir::cleanPath(machineFolder + QLatin1Char('/') + relative);
    // The checks above already keep the path inside; this guards them.
    if (!dstImg1.startsWith(machineFolder + QLatin1Char('/'))) {
        return false;
    }

    record.set(QStringLiteral("img"), img);
    record.set(QStringLiteral("img2"), ChangeFileExt(img1, QStringLiteral(".jpeg")));
    record.set(QStringLiteral("dst_img1"), dstImg1);
    record.set(QStringLiteral("dst_img2"), ChangeFileExt(dstImg1, QStringLiteral(".png")));
    return QDir().mkpath(QFileInfo(dstImg1).path());
}

}  // namespace station::link
