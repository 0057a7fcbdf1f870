#pragma once

#include <QString>
#include <QStringList>

#include "db/Database.h"
#include "db/TableDef.h"

namespace station::db {

// Brings the table of the declaration's name (in any case) up to the declared layout:
// creates a missing table, adds missing columns, widens too narrow text columns and turns 32-bit
// integer columns declared as floating point into floating point. A date-time column still
// under an earlier build's check, which let an empty text through, is rebuilt under the current
// one (a stored empty text becomes no value). A counter column that is not the key gets its
// sequence, started at its highest number. Never drops, renames or
// narrows anything, and never changes the key of an existing table. Returns whether anything
// was changed. Throws DbError; a failed upgrade leaves the table as it was.
bool UpgradeTable(Database& db, const TableDef& table);

// SQL expression of the next running number of a non-key counter column: one more than both the
// highest number the table's sequence ever gave and the highest number stored, so a deleted
// row's number never comes back. An insert that gives the number this way writes its row once.
QString NextRunningNumberSql(const QString& table, const QString& column);

// The SQL column definition the engine gets for a declared field, with the checks that keep
// declared sizes and date-time text. `primaryKey` makes it the table's key.
QString ColumnDefinition(const FieldDef& field, bool primaryKey);

}  // namespace station::db
