/*
 * Prepares the card import's two statements on one connection only on first use and reuses them
 * for the rest of the import. hasCard and insertCard each get their statement through Prepared,
 * bind their values, run it and let ResetOnExit reset it on the way out. The constructor hands the
 * database a callback that drops both cached statements, and the destructor takes that callback
 * back.
 */
#include "cards/CardImportRepository.h"

#include "db/Database.h"

namespace station::cards {

namespace {

db::Statement& Prepared(db::Database& database, std::optional<db::Statement>& slot,
                        const QString& sql) {
    // Prepares only on the first call; later calls reuse the statement kept in the slot, so each
    // SQL text is prepared once per object.
    if (!slot) {
        slot.emplace(database.prepare(sql));
    }
    return *slot;
}

// Leaves the statement reset, also when it throws, so it holds no lock of the file.
class ResetOnExit {
public:
    explicit ResetOnExit(db::Statement& statement) : m_statement(statement) {}
    ~ResetOnExit() { m_statement.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    db::Statement& m_statement;
};

}  // namespace

CardImportRepository::CardImportRepository(db::Database& database) : m_db(database) {
    // The callback captures this, so it must be removed before the object dies, which the
    // destructor does.
    m_db.addStatementCache(this, [this] { releaseStatements(); });
}

CardImportRepository::~CardImportRepository() {
    m_db.removeStatementCache(this);
}

void CardImportRepository::releaseStatements() {
    m_hasCard.reset();
    m_insertCard.reset();
}

bool CardImportRepository::hasCard(const QString& cardId) {
    db::Statement& s = Prepared(m_db, m_hasCard,
                                QStringLiteral("SELECT 1 FROM CardInfo WHERE CardID = ? LIMIT 1"));
    ResetOnExit reset(s);
    s.bind(1, cardId);
    // A returned row means the number is taken; LIMIT 1 stops the lookup at the first match.
    return s.step();
}

void CardImportRepository::insertCard(const CardRecord& card) {
    db::Statement& s =
        Prepared(m_db, m_insertCard,
                 QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, "
                                "Tel, GroupName) VALUES (?, ?, ?, ?, ?, ?)"));
    ResetOnExit reset(s);
    s.bindAll({db::TextOrNull(card.cardId), db::TextOrNull(card.plateNo), card.used,
               db::TextOrNull(card.driver), db::TextOrNull(card.tel),
               db::TextOrNull(card.groupName)});
    s.execute();
}

}  // namespace station::cards
