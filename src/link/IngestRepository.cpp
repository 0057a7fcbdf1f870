/*
 * Runs the record store's statements, each prepared on first use and kept in its own slot for
 * reuse. The database holds a callback to releaseStatements, registered at construction and
 * removed at destruction, so it can have every slot emptied; the next call then prepares again.
 */
#include "link/IngestRepository.h"

#include "db/Database.h"
#include "db/SchemaUpgrade.h"

namespace station::link {

namespace {
// Leaves a reused statement ready for the next call, whatever happened.
class ResetOnExit {
public:
    explicit ResetOnExit(db::Statement& statement) : m_statement(statement) {}
    // Runs even when bind, step or execute throws, so a kept statement is never left part-way
    // through.
    ~ResetOnExit() { m_statement.reset(); }

private:
    db::Statement& m_statement;
};

}  // namespace

IngestRepository::IngestRepository(db::Database& database) : m_db(database) {
    m_db.addStatementCache(this, [this] { releaseStatements(); });
}

IngestRepository::~IngestRepository() {
    m_db.removeStatementCache(this);
}

void IngestRepository::releaseStatements() {
    m_terminal.reset();
    m_cardPlate.reset();
    m_addCard.reset();
    m_isStored.reset();
    m_insert.reset();
    m_moveLastRead.reset();
}

db::Statement& IngestRepository::prepared(std::optional<db::Statement>& slot, const QString& sql) {
    // Prepares only into an empty slot; a filled slot gives back the statement it already holds.
    if (!slot) {
        slot.emplace(m_db.prepare(sql));
    }
    return *slot;
}

std::optional<IngestRepository::Terminal> IngestRepository::terminal(const QString& machine) {
    db::Statement& s = prepared(
        m_terminal, QStringLiteral("SELECT Addr, Name FROM Config WHERE Machine = ? LIMIT 1"));
    ResetOnExit reset(s);
    s.bind(1, machine);
    // No row means the machine is not registered; when several rows match, LIMIT 1 takes one.
    if (!s.step()) {
        return std::nullopt;
    }
    return Terminal{int(s.integer(0)), s.text(1)};
}

std::optional<QString> IngestRepository::cardPlate(const QString& cardId) {
    db::Statement& s =
        prepared(m_cardPlate, QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"));
    ResetOnExit reset(s);
    s.bind(1, cardId);
    // When several rows share the card, the first row stepped is used.
    if (!s.step()) {
        return std::nullopt;
    }
    return s.text(0);
}

void IngestRepository::addCard(const QString& cardId, const QString& plateNo, bool used) {
    db::Statement& s = prepared(
        m_addCard, QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) VALUES (?, ?, ?)"));
    ResetOnExit reset(s);
    s.bind(1, cardId).bind(2, db::NullTextAsNull(plateNo)).bind(3, used);
    s.execute();
}

bool IngestRepository::isStored(const QString& cardId, const QString& ioDate) {
    db::Statement& s = prepared(
        m_isStored,
        QStringLiteral("SELECT 1 FROM IoData WHERE CardID = ? AND IoDate = CDate(?) LIMIT 1"));
    ResetOnExit reset(s);
    s.bind(1, cardId).bind(2, ioDate);
    // The query yields at most one row, so one step tells whether a record exists.
    return s.step();
}

int IngestRepository::insertRecord(const QString& cardId, const QString& plateNo,
                                   const QString& ioDate, const QString& ioState, int addr,
                                   const QString& addrName, const QString& machine,
                                   const QString& img1) {
    // The running number is given in the insert itself, so the row is written once instead of
    // being inserted and then numbered by the table's trigger; the table's sequence follows it.
    db::Statement& s = prepared(
        m_insert,
        QStringLiteral("INSERT INTO IoData (ID, CardID, PlateNo, IoDate, IoState, "
                       "Addr, AddrName, Machine, img1) VALUES (%1, ?, ?, CDate(?), ?, "
                       "?, ?, ?, ?)")
            .arg(db::NextRunningNumberSql(QStringLiteral("IoData"), QStringLiteral("ID"))));
    // The ID expression was written into the SQL text once at prepare time and is not bound, so
    // the same statement serves every insert.
    ResetOnExit reset(s);
    s.bindAll({cardId, db::NullTextAsNull(plateNo), ioDate, db::NullTextAsNull(ioState), addr,
               db::NullTextAsNull(addrName), db::NullTextAsNull(machine),
               db::NullTextAsNull(img1)});
    return s.execute();
}

int IngestRepository::moveLastRead(const QString& machine, const QString& ioDate) {
    db::Statement& s = prepared(
        m_moveLastRead, QStringLiteral("UPDATE Config SET lstTime = CDate(?) WHERE Machine = ?"));
    ResetOnExit reset(s);
    s.bind(1, ioDate).bind(2, machine);
    // Gives 0 when no Config row has that machine code.
    return s.execute();
}

}  // namespace station::link
