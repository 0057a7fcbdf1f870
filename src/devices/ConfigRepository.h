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
    // The first row, in stored order, with this device number.
    std::optional<DeviceRecord> byAddr(int addr);
    int count();

    // Stores a new row and gives its engine-assigned ID.
    qint64 insert(const DeviceRecord& record);
    // Writes, into the row `after.id`, those columns the configuration page edits (Machine,
    // Name, Addr, BrushBetween, the three shifts, ShowC3, DisAddCard, LEDText) whose values
    // differ between `before` (the row as editing began) and `after`; every other column keeps
    // what is stored, and nothing is written when no value differs. False when the row is not in
    // Config (another writer deleted it); nothing is then stored.
    bool update(const DeviceRecord& before, const DeviceRecord& after);
    void remove(qint64 id);
    // Sets the terminal address of every row with this machine code (letter case aside); gives
    // how many rows changed.
    int updateAddress(const QString& machine, const QString& ipAddr, int port);

private:
    QList<DeviceRecord> query(const QString& sql, const QVariantList& values = {});

    db::Database& m_db;
};

}  // namespace station::devices
