#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "common/SettingsFile.h"

namespace station::link {

class Message;

// A record's photos as downloaded, waiting to be stamped into the photo store.
struct FetchedPhotos {
    QByteArray first;
    QByteArray second;  // empty when the terminal has no second photo
    QString target1;
    QString target2;
    QString stampText;
};

// Stamps and writes fetched photos, the first, then the second; a failure ends it. Gives the
// number of photos stored. Any thread.
int StampFetchedPhotos(const FetchedPhotos& photos);

// Stamps fetched photos on a thread of its own, in the order they come, so that a pull can go on
// with the next record meanwhile. At most a few wait at a time: add() blocks while the queue is
// full. Destroying it waits until every photo is written.
class PhotoStampQueue {
public:
    PhotoStampQueue();
    ~PhotoStampQueue();
    PhotoStampQueue(const PhotoStampQueue&) = delete;
    PhotoStampQueue& operator=(const PhotoStampQueue&) = delete;

    void add(FetchedPhotos photos);
    // Waits until every photo added so far is written.
    void drain();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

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

    // Asked every few milliseconds during a transfer; true ends it as failed (a stop).
    void setAbortCheck(std::function<bool()> abort) { m_abort = std::move(abort); }

    // Downloads "img1" and stamps it to "dst_img1"; then asks the size of "img2" and, when it is
    // above 0, downloads and stamps it to "dst_img2". Writes only to the "dst_…" paths the
    // record already holds (set by MapPhotoPaths); without "dst_img1" nothing is fetched. Any
    // failure ends the fetch silently. Gives the number of photos stored.
    int FetchPhotos(const QString& address, const QString& stampText, const Message& message);
    // The downloads of FetchPhotos alone: nothing is written. Empty targets when there is
    // nothing to write (no "dst_img1", a download failed).
    FetchedPhotos download(const QString& address, const QString& stampText,
                           const Message& message);

private:
    struct Curl;
    bool get(const QByteArray& url, QByteArray& into);
    // The size of a remote file, or -1 when it is missing or cannot be told.
    qint64 remoteSize(const QByteArray& url);
    bool insidePhotoRoot(const QString& target) const;

    TerminalAccess m_access;
    std::function<bool()> m_abort;
    QString m_photoRoot;
    Curl* m_curl;
};

}  // namespace station::link
