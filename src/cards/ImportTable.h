#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace station::cards {

// One table of another program's file (an Access table, a workbook sheet), read row by row.
// Cells come as the source typed them: QString for text, double or qint64 for numbers, bool for
// yes/no and boolean cells, a null QVariant for an empty cell. Not thread-safe; one reader per
// thread.
class ImportTable {
public:
    virtual ~ImportTable() = default;

    // The column heads, in the source's order.
    virtual QStringList columns() const = 0;
    // How many rows the table holds, when the source knows it without reading them.
    virtual std::optional<qint64> rowCount() const = 0;
    // The next row, one cell per column; nullopt at the end or on a read error (then `error`, when
    // given, gets the reader's text; it stays empty at the end).
    virtual std::optional<QList<QVariant>> nextRow(QString* error) = 0;
};

}  // namespace station::cards
