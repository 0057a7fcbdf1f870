/*
 * Sends the card table to the selected terminal one card per call. start() resets the counts and
 * loads the cards, sendNext() sends one card, and finish() reports how many were accepted.
 */
#include "ops/CardTransfer.h"

#include "cards/CardRepository.h"
#include "devices/THDInfo.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/TerminalTexts.h"

namespace station::ops {

bool CardTransfer::start() {
    // The counts are reset before the selection check, so a failed start leaves total, sent and
    // accepted at zero.
    m_sent = 0;
    m_accepted = 0;
    m_pending.clear();
    const devices::THDInfo* entry = m_exchange.SendToSelectedDevice(nullptr);
    if (!entry) {
        return false;
    }
    m_machine = entry->machine;
    m_pending = m_cards.all();
    return true;
}

void CardTransfer::sendNext() {
    if (atEnd()) {
        return;
    }
    // `m_sent` grows before the exchange, so a card that gets no answer still counts as sent.
    const cards::CardRecord& card = m_pending.at(m_sent++);
    link::Message message =
        CardMessage(m_machine, card.cardId, card.plateNo, card.used, card.groupName);
    if (m_exchange.SendToSelectedDevice(&message, kWaitMs) &&
        message.text(QStringLiteral("Result")) == QLatin1String("OK")) {
        ++m_accepted;
    }
}

Notice CardTransfer::finish() const {
    return {Notice::Box::Plain, QStringLiteral("传送卡片资料%1张！").arg(m_accepted)};
}

}  // namespace station::ops
