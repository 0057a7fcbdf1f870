/*
 * Reads and writes the Config table through bound statements. Every read selects the kColumns list
 * and maps it by position with ReadRecord. insert writes every column except ID through Values,
 * while update writes only those columns the page edits that changed. Single lookups return the
 * first row in ID order, or nothing.
 */
#include "devices/ConfigRepository.h"

#include "db/Database.h"

namespace station::devices {

namespace {

// This order fixes the column positions ReadRecord reads: ID is 0, Machine 1, and so on through
// LEDText at 15.
const QString kColumns = QStringLiteral(
    "ID, Machine, Name, Addr, BrushBetween, Class1, Class2, Class3, IPAddr, Port, lstTime, Ver, "
    "Used, ShowC3, DisAddCard, LEDText");

DeviceRecord ReadRecord(const db::Statement& row) {
    DeviceRecord r;
    r.id = row.integer(0);
    r.machine = row.text(1);
    r.name = row.text(2);
    r.addr = int(row.integer(3));
    r.brushBetween = int(row.integer(4));
    r.morningStart = row.text(5);
    r.eveningStart = row.text(6);
    r.nightStart = row.text(7);
    r.ipAddr = row.text(8);
    r.port = int(row.integer(9));
    r.lstTime = row.dateTime(10);
    r.ver = row.text(11);
    r.used = row.boolean(12);
    r.showC3 = row.boolean(13);
    r.disAddCard = row.boolean(14);
    r.ledText = row.text(15);
    return r;
}

// Bound in the INSERT's column order, which is kColumns without ID. Empty texts, a port of 0 and
// an invalid lstTime are stored as NULL.
QVariantList Values(const DeviceRecord& r) {
    return {db::TextOrNull(r.machine),
            db::TextOrNull(r.name),
            r.addr,
            r.brushBetween,
            db::TextOrNull(r.morningStart),
            db::TextOrNull(r.eveningStart),
            db::TextOrNull(r.nightStart),
            db::TextOrNull(r.ipAddr),
            r.port == 0 ? QVariant() : QVariant(r.port),
            r.lstTime.isValid() ? QVariant(r.lstTime) : QVariant(),
            db::TextOrNull(r.ver),
            r.used,
            r.showC3,
            r.disAddCard,
            db::TextOrNull(r.ledText)};
}

// The columns the configuration page edits, each with the value it is stored as.
struct EditedColumn {
    const char* name;
    QVariant (*value)(const DeviceRecord&);
};

// Values are compared in the form they are stored in, so two values stored the same way count as
// unchanged. IPAddr, Port, lstTime, Ver and Used are not listed, so update never writes them.
const EditedColumn kEditedColumns[] = {
    {"Machine", [](const DeviceRecord& r) { return db::TextOrNull(r.machine); }},
    {"Name", [](const DeviceRecord& r) { return db::TextOrNull(r.name); }},
    {"Addr", [](const DeviceRecord& r) { return QVariant(r.addr); }},
    {"BrushBetween", [](const DeviceRecord& r) { return QVariant(r.brushBetween); }},
    {"Class1", [](const DeviceRecord& r) { return db::TextOrNull(r.morningStart); }},
    {"Class2", [](const DeviceRecord& r) { return db::TextOrNull(r.eveningStart); }},
    {"Class3", [](const DeviceRecord& r) { return db::TextOrNull(r.nightStart); }},
    {"ShowC3", [](const DeviceRecord& r) { return QVariant(r.showC3); }},
    {"DisAddCard", [](const DeviceRecord& r) { return QVariant(r.disAddCard); }},
    {"LEDText", [](const DeviceRecord& r) { return db::TextOrNull(r.ledText); }},
};

}  // namespace

// Prepares the statement, binds values by position, then steps until done, reading each row. A
// DbError from step leaves nothing returned.
QList<DeviceRecord> ConfigRepository::query(const QString& sql, const QVariantList& values) {
    db::Statement statement = m_db.prepare(sql);
    statement.bindAll(values);
    QList<DeviceRecord> result;
    while (statement.step()) {
        result << ReadRecord(statement);
    }
    return result;
}

QList<DeviceRecord> ConfigRepository::all() {
    return query(QStringLiteral("SELECT %1 FROM Config ORDER BY ID").arg(kColumns));
}

// Keeps only rows whose Machine has twelve characters, the length ConfigEditor::Validate requires.
QList<DeviceRecord> ConfigRepository::withFullMachineCode() {
    return query(
        QStringLiteral("SELECT %1 FROM Config WHERE Len(Machine) = 12 ORDER BY ID").arg(kColumns));
}

std::optional<DeviceRecord> ConfigRepository::byId(qint64 id) {
    const QList<DeviceRecord> rows =
        query(QStringLiteral("SELECT %1 FROM Config WHERE ID = ?").arg(kColumns), {id});
    return rows.isEmpty() ? std::nullopt : std::optional<DeviceRecord>(rows.first());
}

// Matches ignoring case; when several rows share a code, the lowest ID wins.
std::optional<DeviceRecord> ConfigRepository::byMachine(const QString& machine) {
    const QList<DeviceRecord> rows = query(
        QStringLiteral("SELECT %1 FROM Config WHERE Machine = ? COLLATE NOCASE ORDER BY ID LIMIT 1")
            .arg(kColumns),
        {machine});
    return rows.isEmpty() ? std::nullopt : std::optional<DeviceRecord>(rows.first());
}

// The lowest ID wins when several rows share an address.
std::optional<DeviceRecord> ConfigRepository::byAddr(int addr) {
    const QList<DeviceRecord> rows = query(
        QStringLiteral("SELECT %1 FROM Config WHERE Addr = ? ORDER BY ID LIMIT 1").arg(kColumns),
        {addr});
    return rows.isEmpty() ? std::nullopt : std::optional<DeviceRecord>(rows.first());
}

int ConfigRepository::count() {
    return m_db.scalar(QStringLiteral("SELECT count(*) FROM Config")).toInt();
}

// ID is left to the engine and read back through lastInsertRowId on the same connection.
qint64 ConfigRepository::insert(const DeviceRecord& record) {
    m_db.execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr, BrushBetween, Class1, "
                                "Class2, Class3, IPAddr, Port, lstTime, Ver, Used, ShowC3, "
                                "DisAddCard, LEDText) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                "?, ?, ?)"),
                 Values(record));
    return m_db.lastInsertRowId();
}

// Compares each edited column of before and after. For example, if only Name changed, this builds
// UPDATE Config SET Name = ? WHERE ID = ? with [name, id]. A false result means no row with that
// ID is left.
bool ConfigRepository::update(const DeviceRecord& before, const DeviceRecord& after) {
    QStringList assignments;
    QVariantList values;
    for (const EditedColumn& column : kEditedColumns) {
        const QVariant value = column.value(after);
        if (value != column.value(before)) {
            // Column names come only from kEditedColumns; the values themselves are bound.
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(column.name));
            values << value;
        }
    }
    // When nothing changed there is no write, but the row must still exist for success, so a
    // deleted device is still reported.
    if (assignments.isEmpty()) {
        return m_db.scalar(QStringLiteral("SELECT count(*) FROM Config WHERE ID = ?"), {after.id})
                   .toInt() > 0;
    }
    values << after.id;
    return m_db.execute(
               QStringLiteral("UPDATE Config SET %1 WHERE ID = ?").arg(assignments.join(", ")),
               values) > 0;
}

void ConfigRepository::remove(qint64 id) {
    m_db.execute(QStringLiteral("DELETE FROM Config WHERE ID = ?"), {id});
}

// Updates every row whose machine code matches ignoring case and returns how many changed. Unlike
// in Values, a port of 0 is written as 0.
int ConfigRepository::updateAddress(const QString& machine, const QString& ipAddr, int port) {
    return m_db.execute(
        QStringLiteral("UPDATE Config SET IPAddr = ?, Port = ? WHERE Machine = ? COLLATE NOCASE"),
        {db::TextOrNull(ipAddr), port, machine});
}

}  // namespace station::devices
