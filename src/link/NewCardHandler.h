#pragma once

#include <QString>

namespace station {
class StatusLine;
}

namespace station::link {

// Where reported cards go: the card table as the card page holds it, or the table itself when
// the station runs without a window.
class CardSink {
public:
    virtual ~CardSink() = default;
    // False while the operator edits or adds a card, or the cards are not open.
    virtual bool acceptsReportedCards() const = 0;
    virtual bool hasCard(const QString& cardId) = 0;
    // Adds and saves the card; false when it could not be saved.
    virtual bool appendReportedCard(const QString& cardId, const QString& plateNo, bool used) = 0;
};

// Adds a card that a terminal reported ("NewCard"). Runs on the main thread.
class NewCardHandler {
public:
    NewCardHandler(CardSink& cards, StatusLine& status) : m_cards(cards), m_status(status) {}

    // True when a card was added (the window then points the operator to the card page).
    bool HandleNewCard(const QString& messageText);

private:
    CardSink& m_cards;
    StatusLine& m_status;
};

// The status line text of a record notice: "Info(StoredCount)". Empty for text that is no
// message.
QString RecordNoticeStatus(const QString& messageText, qint64 storedCount);

// A handled record's notice in the status line, with the count of records stored so far; the
// window adds its own marks. Main thread.
void ShowRecordNotice(StatusLine& status, const QString& messageText);

}  // namespace station::link
