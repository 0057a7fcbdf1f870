/*
 * An offer is taken only when it names an existing file, comes kSpacingMs after the last taken
 * preview and finds the player idle; the checks run in that order.
 */
#include "ops/PhotoPreview.h"

#include <QFileInfo>

#include "common/Clock.h"
#include "link/Message.h"

namespace station::ops {

bool PhotoPreview::offer(const QString& photoPath) {
    if (photoPath.isEmpty() || !QFileInfo(photoPath).isFile()) {
        return false;
    }
    const QDateTime now = m_clock.now();
    if (m_lastPreview.isValid() && m_lastPreview.msecsTo(now) < kSpacingMs) {
        return false;
    }
    if (m_playerBusy()) {
        return false;
    }
    m_open(photoPath);
    // Only taken offers stamp the time, so refusals never push the next preview back.
    m_lastPreview = now;
    return true;
}

bool PhotoPreview::offerRecord(const QString& messageText) {
    const std::optional<link::Message> message = link::Message::ParseText(messageText);
    if (!message) {
        return false;
    }
    return offer(message->text(QStringLiteral("dst_img1")));
}

}  // namespace station::ops
