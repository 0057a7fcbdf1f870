#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace station {
class Clock;
}

namespace station::ops {

// The preview of new records' photos in the network page's player: a record notice offers the
// local path of its first photo, and the offer is taken when the file exists, the player is
// idle and at least kSpacingMs have passed since the last preview taken (always the first
// time). Main thread only.
class PhotoPreview {
public:
    static constexpr qint64 kSpacingMs = 7000;

    // `playerBusy` tells whether the player is playing; `open` shows a photo in it.
    PhotoPreview(const Clock& clock, std::function<bool()> playerBusy,
                 std::function<void(const QString&)> open)
        : m_clock(clock), m_playerBusy(std::move(playerBusy)), m_open(std::move(open)) {}

    // True when the photo was handed to the player.
    bool offer(const QString& photoPath);
    // Offers the photo of a record notice ("dst_img1" of the message text); false for text that
    // is no message or names no photo.
    bool offerRecord(const QString& messageText);

private:
    const Clock& m_clock;
    std::function<bool()> m_playerBusy;
    std::function<void(const QString&)> m_open;
    QDateTime m_lastPreview;  // unset until the first preview
};

}  // namespace station::ops
