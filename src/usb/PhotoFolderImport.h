#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "link/Message.h"
#include "usb/DiskImport.h"

namespace station::usb {

// The fields a terminal writes into a photo's file name, "<card>_<yyyymmddhhnnss>_<device>_
// <swipe>[_…].jpg".
struct PhotoName {
    QString card;    // field 0, exactly 8 characters
    QDateTime time;  // field 1, not the zero date-time
    QString device;  // field 2 as written
    QString swipe;   // field 3 as written
    int deviceNumber = 0;
    int swipeNumber = 0;
};

struct PhotoNameReading {
    enum class Kind {
        PassedOver,  // not a photo (22 characters or fewer, not ".jpg"), or card/time unusable
        Record,
        BadNumber,  // device or swipe number not a whole number: ends the import with `error`
    };
    Kind kind = Kind::PassedOver;
    PhotoName name;
    QString error;
};

// Reads a file name by the photo grammar: longer than 22 characters and ending in ".jpg" (lower
// case); the part before the first "." split at "_" (empty fields count, fields after the fourth
// ignored).
PhotoNameReading ReadPhotoName(const QString& fileName);

// The record a photo stands for. "img1" is the photo's place in the local store below the
// terminal's folder: "/" + folderName + "/" + fileName.
link::Message PhotoRecord(const PhotoName& name, const QString& folderName, const QString& fileName,
                          const QString& machine);

// The stamp of a photo-folder record: the card number (its "PlateNo"), a blank, "第%d次".
QString PhotoStampText(const link::Message& record);

// Walks `folder` and the folders below it in name order, calling `visit` for each file with the
// folder's path, the folder's own name and the file's name; a visit that answers false stops the
// whole walk (the answer is then false). Hidden entries are not listed and symbolic links are
// never followed (neither entered nor visited), so the walk stays inside `folder`.
bool WalkPhotoFolders(const QString& folder, const QString& folderName,
                      const std::function<bool(const QString& folderPath, const QString& folderName,
                                               const QString& fileName)>& visit);

// Rebuilds a record from every photo below the disk's DCIM and stores it in `database` (always
// locally, whatever the context's destination), with the photo stamped into the local store.
// No last-read time moves and no summary is given: Silent when the walk ends. A device number
// Config lacks stops the whole walk: Refused with the message naming it. A device or swipe
// number that is not a whole number, cancel or an engine error: Failed. What was stored before
// an early end stays.
ImportOutcome ImportFromPhotoFolders(db::Database& database, const ImportContext& context);

}  // namespace station::usb
