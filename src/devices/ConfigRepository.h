#pragma once

#include <QList>
#include <optional>

#include "devices/DeviceRecord.h"

namespace station::db {
class Database;
}

namespace station::devices {

// The SQL over the terminal table Config. Every value is bound. Throws db::DbError.
class ConfigRepository {
public:
    explicit ConfigRepository(db::Database& database) : m_db(database) {}

    // Every row, in stored order.
    QList<DeviceRecord> all();
    // Rows whose machine code is exactly 12 characters: the terminals of the network list.
    QList<DeviceRecord> withFullMachineCode();
    std::optional<DeviceRecord> byId(qint64 id);
    // The first row whose machine code matches without regard to case.
    std::optional<DeviceRecord> byMachine(const QString& machine);
    int count();

    // Stores a new row and gives its engine-assigned ID.
    qint64 insert(const DeviceRecord& record);
    // Writes the columns the configuration page edits (Machine, Name, Addr, BrushBetween, the
    // three shifts, ShowC3, DisAddCard, LEDText); IPAddr, Port, lstTime, Ver and Used belong to
    // other writers and stay as stored.
    void update(const DeviceRecord& record);
    void remove(qint64 id);

private:
    QList<DeviceRecord> query(const QString& sql, const QVariantList& values = {});

    db::Database& m_db;
};

}  // namespace station::devices
