/*
 * Copies a record's photos from a USB disk's DCIM into the terminal's folder of the local photo
 * store, stamping each with the plate number followed by the swipe text. The relative path comes
 * from the record's image path and is checked segment by segment, then joined to both roots. The
 * joined source must still lie inside DCIM and the target inside the machine folder, and the
 * source must also lie inside DCIM's canonical path once links are resolved. A ".jpeg" beside the
 * first photo is stamped to ".png", and either stamp succeeding gives Copied.
 */
#include "usb/RecordPhotos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "link/PhotoStamp.h"
#include "link/PhotoStore.h"

namespace station::usb {

namespace {

// A segment passes only when it names a single entry: not empty, not "." or "..", and no slash,
// backslash or NUL. Joining such segments therefore cannot climb out of a folder.
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

bool IsInside(const QString& path, const QString& folder) {
    // The appended "/" keeps a sibling such as "PIC/M12" from passing as inside "PIC/M1". The
    // folder itself does not count as inside.
    return path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

PhotoCopy CopyRecordPhotos(const QString& imgPath, const QString& usbRoot, const QString& photoRoot,
                           const QString& machine, const QString& plateNo, const QString& ioState,
                           link::PendingPhotoSync& pending) {
    QString rel = imgPath;
    rel.remove(QString(link::kTerminalPhotoRoot) + QLatin1Char('/'));
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Both separators split and empty parts are dropped. For example, "x\\/a.jpg" gives "x" and
    // "a.jpg".
    const QStringList segments = rel.split(separators, Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return PhotoCopy::NotCopied;  // the record names no photo
    }
    for (const QString& segment : segments) {
        if (!IsPlainName(segment)) {
            return PhotoCopy::Refused;
        }
    }
    if (!IsPlainName(machine) || photoRoot.isEmpty() || usbRoot.isEmpty()) {
        return PhotoCopy::Refused;
    }
    const QString relative = segments.join(QLatin1Char('/'));
    const QString dcim = QDir::cleanPath(usbRoot + QStringLiteral("/DCIM"));
    const QString source = QDir::cleanPath(dcim + QLatin1Char('/') + relative);
    const QString machineFolder = QDir::cleanPath(photoRoot + QLatin1Char('/') + machine);
    const QString target = QDir::cleanPath(machineFolder + QLatin1Char('/') + relative);
    if (!IsInside(source, dcim) || !IsInside(target, machineFolder)) {
        return PhotoCopy::Refused;
    }
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        return PhotoCopy::NotCopied;
    }
    // A disk with a file system that has links could point a photo anywhere on this machine.
    const QString realDcim = QFileInfo(dcim).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not resolve. A DCIM that cannot be resolved
    // therefore refuses every photo.
    if (realDcim.isEmpty() || !IsInside(sourceInfo.canonicalFilePath(), realDcim)) {
        return PhotoCopy::Refused;
    }
    // A folder that cannot be created is NotCopied rather than Refused, since the path itself
    // passed every check.
    if (!QDir().mkpath(QFileInfo(target).path())) {
        return PhotoCopy::NotCopied;
    }
    const QString stamp = plateNo + ioState;
    bool copied = link::StampPhotoFile(source, target, stamp, pending);
    const QString source2 = link::ChangeFileExt(source, QStringLiteral(".jpeg"));
    const QFileInfo source2Info(source2);
    if (source2Info.exists() && IsInside(source2Info.canonicalFilePath(), realDcim)) {
        // The call comes before "|| copied" so the second photo is stamped even when the first one
        // already succeeded.
        copied = link::StampPhotoFile(source2, link::ChangeFileExt(target, QStringLiteral(".png")),
                                      stamp, pending) ||
                 copied;
    }
    return copied ? PhotoCopy::Copied : PhotoCopy::NotCopied;
}

}  // namespace station::usb
