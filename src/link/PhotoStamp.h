#pragma once

#include <QIODevice>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace station::link {

// The JPEG quality of stamped photos.
constexpr int kStampJpegQuality = 90;

// The stamp on photos that the station copies in: white text with a one-pixel black shadow to
// the lower right, its top-left corner at (80, 8), in "黑体" 40 points (an installed CJK font
// when that one is missing). The picture becomes an opaque RGB picture of the same size.
// Safe on any thread. Needs a QGuiApplication for fonts; without one the picture is left
// unstamped (never a crash).
void StampPhoto(QImage& picture, const QString& text);

// Load a JPEG picture (from the file / from the start of the stream), stamp it and save it as
// a JPEG file at target, replacing what is there. True when all of it succeeded; any failure
// (not a JPEG, unreadable, missing folder, full disk) gives false, reports nothing and leaves
// an existing target as it was. Never throws; safe on any thread.
// On success the file is on the disk for good before the call returns.
bool StampPhotoFile(const QString& source, const QString& target, const QString& text);
bool StampPhotoStream(QIODevice& stream, const QString& target, const QString& text);

// Photo files written whose trip to the disk is still under way: one sync of many files costs far
// less than a sync per file. Whoever relies on the files (a record naming them about to commit)
// calls sync() first. Safe to use from many threads.
class PendingPhotoSync {
public:
    // Forces the data of every listed file, and the folder entries naming them, onto the disk and
    // forgets them. False when any of them could not be synced (or no longer opens).
    bool sync();
    // The files not synced yet.
    QStringList files() const;

    void add(const QString& path);

private:
    mutable QMutex m_mutex;
    QStringList m_files;
};

// As StampPhotoFile above, except that the written file is added to `pending` instead of being
// synced: a crash before pending.sync() may lose it. An existing target is still only ever
// replaced whole.
bool StampPhotoFile(const QString& source, const QString& target, const QString& text,
                    PendingPhotoSync& pending);

}  // namespace station::link
