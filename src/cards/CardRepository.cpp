/*
 * Reads and writes CardInfo by row key for the card grid. keys returns the sorted and optionally
 * filtered row keys, and fetch, fetchOne and all read whole cards through ReadCard, whose
 * positions match kColumns. Writes go through FieldValues, which lists the six writable fields in
 * the order the INSERT and UPDATE texts name them. Every method prepares a fresh statement, and
 * remove reuses one statement inside a transaction. m_rowsFetched grows by each card read.
 */
#include "cards/CardRepository.h"

#include <QStringList>

#include "db/Database.h"
#include "db/Statement.h"

namespace station::cards {

namespace {

// rowid comes first so that ReadCard's positions 0 to 7 line up with these names; reordering one
// breaks the other.
const QString kColumns = QStringLiteral("rowid, ID, CardID, PlateNo, Used, Driver, Tel, GroupName");

// Same order as the column lists of both insert and update; update appends the key for its WHERE.
QVariantList FieldValues(const CardRecord& card) {
    return {
        db::TextOrNull(card.cardId), db::TextOrNull(card.plateNo), card.used,
        db::TextOrNull(card.driver), db::TextOrNull(card.tel),     db::TextOrNull(card.groupName)};
}

CardRecord ReadCard(const db::Statement& row) {
    CardRecord card;
    card.rowKey = row.integer(0);
    card.id = row.integer(1);
    card.cardId = row.text(2);
    card.plateNo = row.text(3);
    card.used = row.boolean(4);
    card.driver = row.text(5);
    card.tel = row.text(6);
    card.groupName = row.text(7);
    return card;
}

// Column names come from the fixed list of fields, never from outside text.
QString OrderBy(CardField sortField) {
    // Sorting by CardID needs no tie-break; any other field adds one, so PlateNo gives " ORDER BY
    // PlateNo, CardID".
    if (sortField == CardField::CardId) {
        return QStringLiteral(" ORDER BY CardID");
    }
    return QStringLiteral(" ORDER BY %1, CardID").arg(CardFieldName(sortField));
}

}  // namespace

CardRepository::CardRepository(db::Database& database) : m_database(database) {}

QList<qint64> CardRepository::keys(CardField sortField, const std::optional<QString>& search) {
    QList<qint64> result;
    if (search && search->isEmpty()) {
        return result;  // instr() would find the empty text in every value
    }
    QString sql = QStringLiteral("SELECT rowid FROM CardInfo");
    if (search) {
        // A filter reads every row anyway: one pass over the table and a sort of the few hits
        // beats walking the card number index with a table lookup per card.
        sql += QStringLiteral(
            " NOT INDEXED WHERE instr(CardID, ?1) > 0 OR instr(PlateNo, ?1) > 0 OR instr(Driver, "
            "?1) > 0"
            " OR instr(Tel, ?1) > 0");
    }
    sql += OrderBy(sortField);
    db::Statement statement = m_database.prepare(sql);
    if (search) {
        statement.bind(1, *search);
    }
    while (statement.step()) {
        result.append(statement.integer(0));
    }
    return result;
}

QList<CardRecord> CardRepository::fetch(const QList<qint64>& keys) {
    // Only checked in debug builds; in release a longer list reaches the engine unchanged.
    Q_ASSERT(keys.size() <= kMaxFetch);
    QList<CardRecord> result;
    if (keys.isEmpty()) {
        return result;
    }
    QStringList marks;
    marks.reserve(keys.size());
    // One "?" per key, so 3 keys give "rowid IN (?,?,?)", bound in order from index 1.
    for (int i = 0; i < keys.size(); ++i) {
        marks << QStringLiteral("?");
    }
    db::Statement statement =
        m_database.prepare(QStringLiteral("SELECT %1 FROM CardInfo WHERE rowid IN (%2)")
                               .arg(kColumns, marks.join(QLatin1Char(','))));
    for (int i = 0; i < keys.size(); ++i) {
        statement.bind(i + 1, keys.at(i));
    }
    result.reserve(keys.size());
    // Rows come in the engine's order, not the order of keys; a key whose card was deleted yields
    // no row.
    while (statement.step()) {
        result.append(ReadCard(statement));
    }
    // Counts the cards actually read, not the keys asked for.
    m_rowsFetched += result.size();
    return result;
}

std::optional<CardRecord> CardRepository::fetchOne(qint64 key) {
    db::Statement statement =
        m_database.prepare(QStringLiteral("SELECT %1 FROM CardInfo WHERE rowid = ?").arg(kColumns));
    statement.bind(1, key);
    if (!statement.step()) {
        return std::nullopt;
    }
    ++m_rowsFetched;
    return ReadCard(statement);
}

QList<CardRecord> CardRepository::all() {
    db::Statement statement =
        m_database.prepare(QStringLiteral("SELECT %1 FROM CardInfo ORDER BY rowid").arg(kColumns));
    QList<CardRecord> result;
    while (statement.step()) {
        result.append(ReadCard(statement));
    }
    m_rowsFetched += result.size();
    return result;
}

qint64 CardRepository::insert(const CardRecord& card) {
    m_database.execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, "
                                      "GroupName) VALUES (?, ?, ?, ?, ?, ?)"),
                       FieldValues(card));
    // The row key of the row just inserted on this connection.
    return m_database.lastInsertRowId();
}

void CardRepository::update(qint64 key, const CardRecord& card) {
    QVariantList values = FieldValues(card);
    values << key;
    m_database.execute(QStringLiteral("UPDATE CardInfo SET CardID = ?, PlateNo = ?, Used = ?, "
                                      "Driver = ?, Tel = ?, GroupName = ? WHERE rowid = ?"),
                       values);
}

void CardRepository::remove(const QList<qint64>& keys) {
    // commit runs only after every delete has gone through; an exception from execute skips it.
    db::Transaction transaction(m_database);
    db::Statement statement =
        m_database.prepare(QStringLiteral("DELETE FROM CardInfo WHERE rowid = ?"));
    for (qint64 key : keys) {
        // Reset before rebinding so that the same statement can run again for the next key.
        statement.reset();
        statement.bind(1, key);
        statement.execute();
    }
    transaction.commit();
}

qint64 CardRepository::count() {
    return m_database.scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toLongLong();
}

}  // namespace station::cards
