#pragma once

#include <QString>

namespace station::link {
class PendingPhotoSync;
}

namespace station::usb {

// What became of a record's photos.
enum class PhotoCopy {
    Copied,     // at least one of the two photos was stamped into the local store
    NotCopied,  // no photo on the disk, or none could be stamped
    Refused,    // the path would leave DCIM on the disk or the terminal's folder in PIC
};

// Copies the one or two photos of a record from the disk into the local photo store, stamped
// with plateNo followed by ioState:
//   <usbRoot>/DCIM/<rel>  →  <photoRoot>/<machine>/<rel>   (first photo, JPEG)
//   the same with ".jpeg" →  the same with ".png"           (second photo, when on the disk)
// where rel is imgPath without every "/mnt/mmc/DCIM/" ("/" and "\" both separate folders).
// A rel with "." or ".." segments or NUL, a machine code that is not a plain name, or a photo
// that resolves (symbolic links followed) outside the disk's DCIM, is Refused and nothing is
// written. Existing files in the store are replaced. No first photo on the disk: nothing is
// copied, also not the second. The written files are left in `pending` for one later sync.
// Never throws; safe on any thread (the stamping is the slow part).
PhotoCopy CopyRecordPhotos(const QString& imgPath, const QString& usbRoot, const QString& photoRoot,
                           const QString& machine, const QString& plateNo, const QString& ioState,
                           link::PendingPhotoSync& pending);

}  // namespace station::usb
