#pragma once

#include <QString>

#include "link/Message.h"

namespace station::link {

// Where a terminal keeps its photos; record paths are normally below it.
inline constexpr QLatin1String kTerminalPhotoRoot("/mnt/mmc/DCIM");

// Fills the photo keys of a record message from "img1" (or "imgPath" when "img1" is empty)
// and "machine", and creates the folder of the first photo below photoRoot (the data folder's
// "PIC"), missing parents included:
//   "img"      "img1" without its first "/mnt/mmc/DCIM" ("/a/b.jpg"), "/" as separator;
//   "img2"     "img1" with the extension ".jpeg" (the terminal's second photo);
//   "dst_img1" photoRoot/<machine>/<img>, cleaned;
//   "dst_img2" "dst_img1" with the extension ".png".
// The local paths must stay inside photoRoot/<machine>. A machine code that is not a plain file
// name, or a photo path with "." or ".." segments, empty segments ("//"), backslashes or NUL,
// is refused: the answer is false, no folder is made and none of "img", "img2", "dst_img1",
// "dst_img2" is set ("img1" may already have been taken from "imgPath"). A photo path that
// does not start with a separator after the prefix is still put in the machine's folder.
// Also false, with the keys set, when the folder cannot be created. Runs on any thread.
bool MapPhotoPaths(Message& record, const QString& photoRoot);

// The value stored as IoData.img1: "img1" without its first "/mnt/mmc/DCIM/", forward slashes
// kept ("/mnt/mmc/DCIM/a/b.jpg" gives "a/b.jpg"; a path without the prefix stays as it is).
QString StoredImg1(const QString& img1);

// A path with its extension (from the last '.' of the last segment) replaced, or the extension
// appended when it has none. ext includes the dot.
QString ChangeFileExt(const QString& path, const QString& ext);

}  // namespace station::link
