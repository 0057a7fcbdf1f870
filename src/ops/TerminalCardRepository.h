#pragma once

#include <QString>
#include <optional>

namespace station::ops {

// The statements the station has a terminal run on its own card table (the SQL command). A
// terminal takes no bound values, so the card number goes into the text and is refused unless
// it is digits only.
class TerminalCardRepository {
public:
    // Puts the card in use.
    static std::optional<QString> enableCard(const QString& cardId);
    // Forgets the card's last swipe, so that the next one counts at once.
    static std::optional<QString> clearLastSwipe(const QString& cardId);
};

}  // namespace station::ops
