#pragma once

#include <QIODevice>
#include <QImage>
#include <QString>

namespace station::link {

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
bool StampPhotoFile(const QString& source, const QString& target, const QString& text);
bool StampPhotoStream(QIODevice& stream, const QString& target, const QString& text);

}  // namespace station::link
