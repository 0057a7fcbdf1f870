#pragma once

#include "db/Database.h"
#include "db/TableDef.h"

namespace station::db {

// The declared layouts of the station's three tables.
TableDef CardInfoTable();
TableDef ConfigTable();
TableDef IoDataTable();

// Upgrades CardInfo, Config and IoData, in this order. Throws DbError.
void UpgradeStationTables(Database& db);

}  // namespace station::db
