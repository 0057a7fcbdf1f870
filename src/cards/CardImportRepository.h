#pragma once

#include <QString>
#include <optional>

#include "cards/CardRecord.h"
#include "db/Statement.h"

namespace station::db {
class Database;
}

namespace station::cards {

// The card import's statements on the station's CardInfo, prepared once for a whole import.
// Card numbers compare as the table's key compares them (ASCII letter case aside). Every value
// is bound. Runs on the thread of its connection; throws db::DbError with the engine's text.
class CardImportRepository {
public:
    explicit CardImportRepository(db::Database& database);
    ~CardImportRepository();
    CardImportRepository(const CardImportRepository&) = delete;
    CardImportRepository& operator=(const CardImportRepository&) = delete;

    // Whether a card with this number is stored (cards added in the open transaction included).
    bool hasCard(const QString& cardId);
    // Stores a new card; empty texts are stored as NULL, as the card page stores them.
    void insertCard(const CardRecord& card);

private:
    void releaseStatements();

    db::Database& m_db;
    std::optional<db::Statement> m_hasCard;
    std::optional<db::Statement> m_insertCard;
};

}  // namespace station::cards
