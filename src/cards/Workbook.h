#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>

namespace station::cards {

// A rectangle of cells, 0-based and inclusive.
struct CellArea {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;
};

// A defined name of a workbook. `area` is empty when the name does not refer to one rectangle
// on one sheet (a formula, several areas, a deleted reference).
struct DefinedName {
    QString name;
    bool hidden = false;
    bool builtIn = false;  // print areas, filter ranges and the like
    bool sheetLocal = false;
    int sheet = -1;  // index into sheetNames() when `area` is set
    std::optional<CellArea> area;
};

// One row of a sheet as stored: its 0-based index and the cells it holds, by 0-based column.
struct SheetRow {
    int index = 0;
    std::map<int, QVariant> cells;
};

// The stored rows of one sheet in increasing index, rows without cells passed over.
class SheetRows {
public:
    virtual ~SheetRows() = default;
    // nullopt at the end, or on a read error (then `error` gets the text).
    virtual std::optional<SheetRow> next(QString* error) = 0;
    // One past the last row index, when known without reading the rows.
    virtual std::optional<int> rowEnd() const = 0;
};

// A workbook file opened for reading. Not thread-safe.
class Workbook {
public:
    virtual ~Workbook() = default;
    virtual QStringList sheetNames() const = 0;
    virtual QList<DefinedName> definedNames() const = 0;
    virtual std::unique_ptr<SheetRows> openSheet(int sheet, QString* error) = 0;
};

// Sheet grids hold at most this many rows and columns (the larger workbook format's limits).
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

// "B3" → row 2, column 1; "$B$3" too. False for anything else or beyond the grid.
bool ParseCellReference(QStringView text, int* row, int* column);

// A defined name's formula text "Sheet!$A$1:$C$9", "'My sheet'!$A$1" or "Sheet!$A:$C" as one
// area on one of `sheets`; nullopt for anything else.
std::optional<std::pair<int, CellArea>> ParseAreaFormula(const QString& formula,
                                                         const QStringList& sheets);

}  // namespace station::cards
