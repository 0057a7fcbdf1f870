#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "cards/ImportTable.h"

namespace station::cards {

// Workbook files as card sources, chosen by extension: ".xls" (Excel 97) and ".xlsx".

// The workbook's tables: its workbook-level defined names that name one area of cells (not
// hidden, not built in) and each sheet's name followed by "$", sorted without regard to letter
// case. nullopt and `error` when the file cannot be read as a workbook.
std::optional<QStringList> WorkbookTableNames(const QString& path, QString* error);

// The table a card import reads: the second name of the list; the only one when the list has
// fewer than two; empty for none.
QString PickWorkbookTable(const QStringList& names);

// Opens one table of WorkbookTableNames(). "Name$" reads sheet Name: the first row holding a cell
// gives the column heads (from its first to its last cell), the rows after it are the rows, a
// missing row an empty one. A defined name reads the rectangle it refers to: its first row the
// heads, the rest the rows (up to the sheet's last row). nullptr and `error` when the file cannot
// be read, the table does not exist, or the name is not one rectangle on one sheet.
std::unique_ptr<ImportTable> OpenWorkbookTable(const QString& path, const QString& tableName,
                                               QString* error);

}  // namespace station::cards
