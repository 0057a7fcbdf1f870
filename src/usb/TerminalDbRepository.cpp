/*
 * Reads a terminal's Brumo.db through a ForeignFile. Identity comes from the first Option row, and
 * IoData rows newer than a 14-digit time are counted or visited in IoDate order. Every value is
 * fetched as bytes and decoded from GBK. The count and the visit share one WHERE clause, so both
 * see the same rows.
 */
#include "usb/TerminalDbRepository.h"

#include "common/Gbk.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/ForeignFile.h"

namespace station::usb {

namespace {

// Text columns hold the terminal's GBK bytes; the engine gives other values as their text.
QString GbkValue(const db::Statement& row, int column) {
    return FromGbk(row.blob(column));
}

// Shared by countNewer and forEachNewer so the expected count matches the rows visited.
const QString kNewer = QStringLiteral("FROM IoData WHERE IoDate > ?");

}  // namespace

TerminalDbRepository::TerminalDbRepository(const QString& path)
    : m_file(std::make_unique<db::ForeignFile>(path)), m_db(&m_file->database()) {}

TerminalDbRepository::~TerminalDbRepository() = default;

TerminalDbRepository::Identity TerminalDbRepository::identity() {
    db::Statement option = m_db->prepare(QStringLiteral("SELECT * FROM Option"));
    if (!option.step()) {
        // An empty Option table is thrown as a DbError, which the import reports as Failed.
        throw db::DbError(QStringLiteral("Option 表中没有记录"));
    }
    const int addrColumn = option.columnIndex(QStringLiteral("Addr"));
    if (addrColumn < 0) {
        throw db::DbError(QStringLiteral("Item cannot be found: Addr"));
    }
    Identity identity;
    bool number = false;
    // Surrounding blanks are trimmed: " 12 " gives 12, and "A1" gives 0.
    const int addr = GbkValue(option, addrColumn).trimmed().toInt(&number);
    identity.addr = number ? addr : 0;
    for (int column = 0; column < option.columnCount(); ++column) {
        // The name comparison ignores case and the first match wins. With no such column machine
        // stays nullopt and the terminal is found by address.
        if (option.columnName(column).toUpper() == QLatin1String("MACHINE")) {
            identity.machine = GbkValue(option, column);
            break;
        }
    }
    return identity;
}

int TerminalDbRepository::countNewer(const QString& after) {
    return int(m_db->scalar(QStringLiteral("SELECT count(*) ") + kNewer, {after}).toLongLong());
}

void TerminalDbRepository::forEachNewer(const QString& after,
                                        const std::function<bool(const Row&)>& visit) {
    db::Statement rows =
        m_db->prepare(QStringLiteral("SELECT CardID, PlateNo, imgPath, IoDate, TimesIdx ") +
                      kNewer + QStringLiteral(" ORDER BY IoDate"));
    rows.bind(1, after);
    while (rows.step()) {
        // The columns are read in the SELECT list's order, so Row's field order must match it.
        const Row row{GbkValue(rows, 0), GbkValue(rows, 1), GbkValue(rows, 2), GbkValue(rows, 3),
                      GbkValue(rows, 4)};
        if (!visit(row)) {
            return;
        }
    }
}

}  // namespace station::usb
