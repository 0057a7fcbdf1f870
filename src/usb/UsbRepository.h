#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace station::db {
class Database;
}

namespace station::usb {

// A card as the disk export writes it.
struct ExportCard {
    QString cardId;
    QString plateNo;
    bool used = false;
    QString groupName;
};

// The SQL of the USB page and the disk export. Every value is bound. Throws db::DbError.
class UsbRepository {
public:
    explicit UsbRepository(db::Database& database) : m_db(database) {}

    // The terminal's last-read time; the zero date-time when it has none or no such row.
    QDateTime lastRead(qint64 configId);
    void setLastRead(qint64 configId, const QDateTime& value);
    // Cards that have a plate number, in stored order.
    QList<ExportCard> exportCards();

private:
    db::Database& m_db;
};

}  // namespace station::usb
