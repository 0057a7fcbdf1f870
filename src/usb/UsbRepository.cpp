/*
 * Runs UsbRepository's SQL on the station database: reading and writing a Config row's lstTime,
 * and listing the cards that have a plate for the export.
 */
#include "usb/UsbRepository.h"

#include "db/Database.h"
#include "db/SqlDateTime.h"

namespace station::usb {

QDateTime UsbRepository::lastRead(qint64 configId) {
    db::Statement row = m_db.prepare(QStringLiteral("SELECT lstTime FROM Config WHERE ID = ?"));
    row.bind(1, configId);
    // No row, a NULL and an invalid value all fall through to the zero date-time, so callers
    // always get a usable time.
    if (row.step()) {
        const QDateTime value = row.dateTime(0);
        if (value.isValid()) {
            return value;
        }
    }
    return db::ZeroDateTime();
}

void UsbRepository::setLastRead(qint64 configId, const QDateTime& value) {
    // An unknown ID updates no row and raises nothing.
    m_db.execute(QStringLiteral("UPDATE Config SET lstTime = ? WHERE ID = ?"), {value, configId});
}

QList<ExportCard> UsbRepository::exportCards() {
    db::Statement rows = m_db.prepare(QStringLiteral(
        "SELECT CardID, PlateNo, Used, GroupName FROM CardInfo WHERE PlateNo <> ''"));
    QList<ExportCard> cards;
    while (rows.step()) {
        cards.append({rows.text(0), rows.text(1), rows.boolean(2), rows.text(3)});
    }
    return cards;
}

}  // namespace station::usb
