#pragma once

#include <QString>

namespace station::usb {

struct CloudPlatform;

// The file on the disk that holds a record's first photo: `img1` without "/mnt/mmc/DCIM/",
// below usbRoot/DCIM. Empty when the path would leave DCIM (".." or "." segments, empty
// segments, backslashes, NUL, or a symbolic link that points out of DCIM).
QString DiskPhotoPath(const QString& usbRoot, const QString& img1);

// The outcome of one photo upload to the cloud platform's FTP server.
struct CloudUploadResult {
    enum class Kind {
        Uploaded,
        AlreadyThere,  // the cloud has a file of that name with at least 1 byte
        NoPhoto,       // no such file on the disk, or a path that leaves DCIM
        Skipped,       // no connection, login refused, no folder: ended without a word
        UploadFailed,  // the transfer itself failed; text says why
    };
    Kind kind = Kind::NoPhoto;
    QString text;
};

// Uploads the first photo of a record (its "img1" and "machine") from usbRoot/DCIM to the cloud
// platform's FTP server in passive binary mode, into the folder "<machine>/<folders of the
// photo below DCIM>", created with all missing parents. Blocking; safe on any thread.
CloudUploadResult CloudUploadPhoto(const CloudPlatform& platform, const QString& usbRoot,
                                   const QString& img1, const QString& machine);

}  // namespace station::usb
