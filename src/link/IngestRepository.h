#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "db/Statement.h"

namespace station::db {
class Database;
}

namespace station::link {

// The statements of the record store, prepared once per connection: the ingest path runs them
// for every record a terminal sends. Every value is bound. Throws db::DbError.
class IngestRepository {
public:
    struct Terminal {
        int addr = 0;
        QString name;
    };

    explicit IngestRepository(db::Database& database);
    ~IngestRepository();

    db::Database& database() { return m_db; }
    // Finalizes the prepared statements (the connection asks for it before a password change);
    // the next call prepares them again.
    void releaseStatements();

    // The Config row of a machine code, or none when the terminal is not registered.
    std::optional<Terminal> terminal(const QString& machine);
    // The stored plate of a card, or none when the card is unknown.
    std::optional<QString> cardPlate(const QString& cardId);
    // Adds a card, enabled unless told otherwise.
    void addCard(const QString& cardId, const QString& plateNo, bool used = true);
    // Whether a record of this card at this time is stored already. `ioDate` is date-time text
    // the engine reads; unreadable text throws.
    bool isStored(const QString& cardId, const QString& ioDate);
    // Stores a record; gives the number of rows inserted.
    int insertRecord(const QString& cardId, const QString& plateNo, const QString& ioDate,
                     const QString& ioState, int addr, const QString& addrName,
                     const QString& machine, const QString& img1);
    // Moves a terminal's last-read time (Config.lstTime) to `ioDate`, date-time text the engine
    // reads; gives the number of rows changed. A batch of imported records calls it inside its
    // own transaction, so the records and the time move together.
    int moveLastRead(const QString& machine, const QString& ioDate);

private:
    db::Statement& prepared(std::optional<db::Statement>& slot, const QString& sql);

    db::Database& m_db;
    std::optional<db::Statement> m_terminal;
    std::optional<db::Statement> m_cardPlate;
    std::optional<db::Statement> m_addCard;
    std::optional<db::Statement> m_isStored;
    std::optional<db::Statement> m_insert;
    std::optional<db::Statement> m_moveLastRead;
};

}  // namespace station::link
