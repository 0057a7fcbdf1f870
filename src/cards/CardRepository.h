#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "cards/CardRecord.h"

namespace station::db {
class Database;
}

namespace station::cards {

// The only place that speaks SQL to CardInfo. Every value is a bound parameter. Runs on the
// thread of its connection; throws DbError with the engine's text.
class CardRepository {
public:
    // Most keys one fetch() takes; the engine allows a limited number of bound values.
    static constexpr int kMaxFetch = 500;

    explicit CardRepository(db::Database& database);

    // Row keys of the cards ordered by `sortField` (ties by card number). With `search`, only
    // the cards whose CardID, PlateNo, Driver or Tel contains it, compared character by
    // character with case; an empty search finds no card.
    QList<qint64> keys(CardField sortField, const std::optional<QString>& search);

    // The stored cards for the given keys, in no particular order; keys of cards that are gone
    // are left out. At most kMaxFetch keys.
    QList<CardRecord> fetch(const QList<qint64>& keys);
    std::optional<CardRecord> fetchOne(qint64 key);
    // Every card, in the order the table holds them.
    QList<CardRecord> all();

    // Stores a new card (its ID comes from the engine) and gives its row key.
    qint64 insert(const CardRecord& card);
    // Writes every field but ID of the card with that key.
    void update(qint64 key, const CardRecord& card);
    // Deletes the cards in one transaction.
    void remove(const QList<qint64>& keys);

    qint64 count();

    // How many card contents fetch() and fetchOne() have read so far; lets tests and
    // benchmarks see how much of the table a view pulled in.
    qint64 rowsFetched() const { return m_rowsFetched; }

private:
    db::Database& m_database;
    qint64 m_rowsFetched = 0;
};

}  // namespace station::cards
