/*
 * Handles message texts on the main thread. HandleNewCard shows a message's Info and adds a card
 * the CardSink does not know yet. The notice helpers put Info and the count of stored records on
 * the status line. Text that does not parse gives false or an empty status text.
 */
#include "link/NewCardHandler.h"

#include "common/StatusLine.h"
#include "link/Message.h"
#include "link/RecordStore.h"

namespace station::link {

bool NewCardHandler::HandleNewCard(const QString& messageText) {
    const std::optional<Message> message = Message::ParseText(messageText);
    if (!message) {
        return false;
    }
    const QString info = message->text(QStringLiteral("Info"));
    if (!info.isEmpty()) {
        m_status.ShowStatus(info);
    }
    const QString cardId = message->text(QStringLiteral("CardID"));
    if (!m_cards.acceptsReportedCards() || IsBlankCardNumber(cardId) || m_cards.hasCard(cardId)) {
        return false;
    }
    QString plateNo = message->text(QStringLiteral("PlateNo"));
    // With no plate, the card number stands in: CardID "A1" without PlateNo is saved with plate
    // "A1".
    if (plateNo.isEmpty()) {
        plateNo = cardId;
    }
    return m_cards.appendReportedCard(cardId, plateNo, message->boolean(QStringLiteral("Used")));
}

QString RecordNoticeStatus(const QString& messageText, qint64 storedCount) {
    const std::optional<Message> message = Message::ParseText(messageText);
    if (!message) {
        return {};
    }
    return QStringLiteral("%1(%2)").arg(message->text(QStringLiteral("Info"))).arg(storedCount);
}

void ShowRecordNotice(StatusLine& status, const QString& messageText) {
    status.ShowStatus(RecordNoticeStatus(messageText, RecordStore::StoredCount()));
}

}  // namespace station::link
