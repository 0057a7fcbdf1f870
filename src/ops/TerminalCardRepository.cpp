/*
 * Builds the UPDATE texts for a terminal's CardInfo table, returning nullopt unless the card
 * number is ASCII digits, since it is put between quotes in the text.
 */
#include "ops/TerminalCardRepository.h"

#include <algorithm>

namespace station::ops {

namespace {
bool DigitsOnly(const QString& text) {
    // Empty text fails; '0012' passes, while '12a' or a full-width digit fails.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}
}  // namespace

std::optional<QString> TerminalCardRepository::enableCard(const QString& cardId) {
    if (!DigitsOnly(cardId)) {
        return std::nullopt;
    }
    return QStringLiteral("UPDATE CardInfo SET Used=1 WHERE CardID='%1' ").arg(cardId);
}

std::optional<QString> TerminalCardRepository::clearLastSwipe(const QString& cardId) {
    if (!DigitsOnly(cardId)) {
        return std::nullopt;
    }
    return QStringLiteral("UPDATE CardInfo SET lstTime=0 WHERE CardID='%1' ").arg(cardId);
}

}  // namespace station::ops
