#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

#include "cards/ImportTable.h"

namespace station::cards {

// One table of an Access database file (.mdb, .accdb) read through libmdb, never written. Cells:
// bool for yes/no columns, qint64 for whole-number columns, double for the other number columns,
// text otherwise (dates as "yyyy-MM-dd HH:mm:ss"); an empty or missing value is null. nullptr and
// `error` when the file cannot be opened as an Access file or has no table of that name.
std::unique_ptr<ImportTable> OpenAccessTable(const QString& path, const QString& table,
                                             QString* error);

// The cell for one value as libmdb writes it to a bound column (libmdb's column type, its text
// with yes/no as "1"/"0"); an empty text is null.
QVariant AccessCellValue(int columnType, const QByteArray& text);

}  // namespace station::cards
