#pragma once

#include <QList>
#include <QString>

#include "cards/CardRecord.h"
#include "ops/Notice.h"

namespace station::cards {
class CardRepository;
}
namespace station::link {
class CommandExchange;
}

namespace station::ops {

// Sends every card of the card table to the selected terminal, one AddCard exchange each, and
// counts the cards the terminal answered "OK". A card without an answer is told by the exchange
// and the transfer goes on. The caller steps it card by card, so it can show progress and stop
// between cards. Main thread only; database errors arrive as db::DbError from start().
class CardTransfer {
public:
    static constexpr int kWaitMs = 3000;

    CardTransfer(link::CommandExchange& exchange, cards::CardRepository& cards)
        : m_exchange(exchange), m_cards(cards) {}

    // Checks the selection and reads the cards, in the table's order. False when there is no
    // terminal to send to (already told).
    bool start();
    int total() const { return int(m_pending.size()); }
    int sent() const { return m_sent; }
    int accepted() const { return m_accepted; }
    bool atEnd() const { return m_sent >= total(); }
    // Sends the next card and waits for its answer.
    void sendNext();
    // The closing count, also after a stop.
    Notice finish() const;

private:
    link::CommandExchange& m_exchange;
    cards::CardRepository& m_cards;
    QString m_machine;
    QList<cards::CardRecord> m_pending;
    int m_sent = 0;
    int m_accepted = 0;
};

}  // namespace station::ops
