#pragma once

#include <QString>

#include "common/SettingsFile.h"

namespace station::link {

class Message;

// Copies a pulled record's photos from the terminal's FTP server into the local photo store:
// passive mode, binary transfers, the account and port of the terminal settings. One fetcher
// keeps its FTP connection open between records to the same terminal. Not thread-safe: one
// fetcher per thread.
class TerminalPhotoFetch {
public:
    // Bytes a photo may have at most; a larger file is not taken.
    static constexpr qint64 kMaxPhotoBytes = 32 * 1024 * 1024;

    // Photos are written only below `photoRoot` (the data folder's "PIC").
    TerminalPhotoFetch(TerminalAccess access, QString photoRoot);
    ~TerminalPhotoFetch();
    TerminalPhotoFetch(const TerminalPhotoFetch&) = delete;
    TerminalPhotoFetch& operator=(const TerminalPhotoFetch&) = delete;

    // Downloads "img1" and stamps it to "dst_img1"; then asks the size of "img2" and, when it is
    // above 0, downloads and stamps it to "dst_img2". Writes only to the "dst_…" paths the
    // record already holds (set by MapPhotoPaths); without "dst_img1" nothing is fetched. Any
    // failure ends the fetch silently. Gives the number of photos stored.
    int FetchPhotos(const QString& address, const QString& stampText, const Message& message);

private:
    struct Curl;
    bool download(const QByteArray& url, QByteArray& into);
    // The size of a remote file, or -1 when it is missing or cannot be told.
    qint64 remoteSize(const QByteArray& url);
    bool insidePhotoRoot(const QString& target) const;

    TerminalAccess m_access;
    QString m_photoRoot;
    Curl* m_curl;
};

}  // namespace station::link
