/*
 * Turns .xls and .xlsx workbooks into card import tables. OpenWorkbook picks the reader by the
 * lower-cased extension. WorkbookTableNames lists the usable defined names that have an area and
 * each sheet name followed by "$". OpenWorkbookTable resolves such a name to a sheet or to a
 * defined name's area, opens that sheet's rows and wraps them in an AreaTable. AreaTable owns the
 * workbook together with its rows, reads the heads row in start(), and then gives one row per
 * sheet row index, filling rows the sheet does not store with empty cells.
 */
#include "cards/WorkbookFile.h"

#include <QFileInfo>
#include <algorithm>

#include "cards/CardImportTexts.h"
#include "cards/Workbook.h"
#include "cards/XlsWorkbook.h"
#include "cards/XlsxWorkbook.h"

namespace station::cards {

namespace {

std::unique_ptr<Workbook> OpenWorkbook(const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A missing file and any other extension get the same cannot-open text as an unreadable file.
    if (!QFileInfo(path).isFile() ||
        (suffix != QLatin1String("xls") && suffix != QLatin1String("xlsx"))) {
        if (error) {
            *error = CannotOpenFileText(path);
        }
        return nullptr;
    }
    if (suffix == QLatin1String("xls")) {
        return XlsWorkbook::open(path, error);
    }
    return XlsxWorkbook::open(path, error);
}

bool UsableName(const DefinedName& name) {
    // Hidden, built-in and sheet-local names, and names with no text, are never listed or opened.
    return !name.hidden && !name.builtIn && !name.sheetLocal && !name.name.isEmpty();
}

// Heads are always text. A boolean head reads TRUE or FALSE, and a number is written with up to 15
// significant digits, so 2024.0 gives "2024".
QString HeadText(const QVariant& cell) {
    if (cell.typeId() == QMetaType::Bool) {
        return cell.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    if (cell.typeId() == QMetaType::Double) {
        return QString::number(cell.toDouble(), 'g', 15);
    }
    return cell.toString();
}

// The rows of one sheet between two columns, from a heads row on.
class AreaTable final : public ImportTable {
public:
    AreaTable(std::unique_ptr<Workbook> workbook, std::unique_ptr<SheetRows> rows,
              std::optional<CellArea> area)
        : m_workbook(std::move(workbook)), m_rows(std::move(rows)), m_area(area) {}

    // Reads the heads; false and `error` on a read error.
    bool start(QString* error) {
        QString readError;
        // With an area, the heads row is the area's first row, and stored rows before it are read
        // past. If that row is not stored, the first later row read is kept in m_pending for
        // nextRow(), and the heads stay empty texts.
        if (m_area) {
            m_headRow = m_area->firstRow;
            m_firstColumn = m_area->firstColumn;
            m_lastColumn = m_area->lastColumn;
            std::optional<SheetRow> row;
            while ((row = m_rows->next(&readError)) && row->index < m_headRow) {
            }
            if (row && row->index == m_headRow) {
                m_heads = *row;
            } else if (row) {
                m_pending = std::move(row);
            }
        } else {
            // Without an area, the first stored row is the heads row, and its first and last cells
            // set the column span. Stored rows hold at least one cell, so begin() and rbegin()
            // exist.
            std::optional<SheetRow> row = m_rows->next(&readError);
            if (row) {
                m_headRow = row->index;
                m_firstColumn = row->cells.begin()->first;
                m_lastColumn = row->cells.rbegin()->first;
                m_heads = *row;
            } else {
                // An empty sheet ends the table at once, with no columns and no rows.
                m_ended = true;
            }
        }
        // A read error fails start() even when a row was read before it.
        if (!readError.isEmpty()) {
            if (error) {
                *error = readError;
            }
            return false;
        }
        // One head per column of the span; a column without a head cell gets an empty text.
        for (int column = m_firstColumn; column <= m_lastColumn && !m_ended; ++column) {
            const auto cell = m_heads.cells.find(column);
            m_columns.append(cell == m_heads.cells.end() ? QString() : HeadText(cell->second));
        }
        // Rows are counted from the row after the heads.
        m_next = m_headRow + 1;
        return true;
    }

    QStringList columns() const override { return m_columns; }

    // Counts the rows still to be given. If the sheet ends at index 10 and the heads are on row 0,
    // this is 9 before any read and one fewer after each nextRow().
    std::optional<qint64> rowCount() const override {
        std::optional<int> end = m_rows->rowEnd();
        if (!end) {
            return std::nullopt;
        }
        if (m_area) {
            end = qMin(*end, m_area->lastRow + 1);
        }
        return qMax(0, *end - m_next);
    }

    std::optional<QList<QVariant>> nextRow(QString* error) override {
        // The text is cleared first, so the end of the table leaves `error` empty.
        if (error) {
            error->clear();
        }
        if (m_ended) {
            return std::nullopt;
        }
        if (!m_pending) {
            QString readError;
            m_pending = m_rows->next(&readError);
            // A stored row past the area's last row ends the table just like the end of the sheet.
            // A read error ends it too, and its text is passed on.
            if (!m_pending || (m_area && m_pending->index > m_area->lastRow)) {
                m_ended = true;
                m_pending.reset();
                if (error) {
                    *error = readError;
                }
                return std::nullopt;
            }
        }
        QList<QVariant> row;
        row.reserve(m_columns.size());
        // When stored rows skip indices, each skipped index gives a row of null cells while the
        // stored row stays pending. With heads on row 0 and the next stored row at 3, the calls
        // give empty rows 1 and 2, then row 3.
        if (m_pending->index > m_next) {
            row.resize(m_columns.size());  // a row the sheet does not store: empty
        } else {
            // Cells outside the column span are dropped, and missing cells are null.
            for (int column = m_firstColumn; column <= m_lastColumn; ++column) {
                const auto cell = m_pending->cells.find(column);
                row.append(cell == m_pending->cells.end() ? QVariant() : cell->second);
            }
            m_pending.reset();
        }
        ++m_next;
        return row;
    }

private:
    // Declared first so it is destroyed after m_rows, which reads through it.
    std::unique_ptr<Workbook> m_workbook;  // outlives the rows read from it
    std::unique_ptr<SheetRows> m_rows;
    std::optional<CellArea> m_area;
    SheetRow m_heads;
    int m_headRow = 0;
    int m_firstColumn = 0;
    int m_lastColumn = -1;
    int m_next = 0;  // index of the row nextRow() gives
    std::optional<SheetRow> m_pending;
    QStringList m_columns;
    bool m_ended = false;
};

}  // namespace

std::optional<QStringList> WorkbookTableNames(const QString& path, QString* error) {
    const std::unique_ptr<Workbook> workbook = OpenWorkbook(path, error);
    if (!workbook) {
        return std::nullopt;
    }
    QStringList names;
    for (const DefinedName& name : workbook->definedNames()) {
        // A constant, a formula, several areas or a deleted reference is no table.
        if (UsableName(name) && name.area) {
            names.append(name.name);
        }
    }
    for (const QString& sheet : workbook->sheetNames()) {
        names.append(sheet + QLatin1Char('$'));
    }
    // The sort is stable, so names equal but for letter case keep their order, with defined names
    // before sheets.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString PickWorkbookTable(const QStringList& names) {
    if (names.size() >= 2) {
        return names.at(1);
    }
    return names.value(0);
}

std::unique_ptr<ImportTable> OpenWorkbookTable(const QString& path, const QString& tableName,
                                               QString* error) {
    std::unique_ptr<Workbook> workbook = OpenWorkbook(path, error);
    if (!workbook) {
        return nullptr;
    }
    int sheet = -1;
    std::optional<CellArea> area;
    const QStringList sheets = workbook->sheetNames();
    // "Name$" is tried as a sheet first: the exact name, then the first sheet equal but for letter
    // case. When no sheet matches, the full text, "$" included, is looked up as a defined name.
    if (tableName.endsWith(QLatin1Char('$'))) {
        const QString name = tableName.chopped(1);
        sheet = int(sheets.indexOf(name));
        for (int i = 0; sheet < 0 && i < sheets.size(); ++i) {
            if (sheets.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                sheet = i;
            }
        }
    }
    if (sheet < 0) {
        const QList<DefinedName> names = workbook->definedNames();
        const auto match = [&](Qt::CaseSensitivity sensitivity) {
            return std::find_if(names.begin(), names.end(), [&](const DefinedName& name) {
                return UsableName(name) && name.name.compare(tableName, sensitivity) == 0;
            });
        };
        // A name that matches in letter case wins over one that differs only in case.
        auto found = match(Qt::CaseSensitive);
        if (found == names.end()) {
            found = match(Qt::CaseInsensitive);
        }
        if (found == names.end()) {
            if (error) {
                *error = TableNotFoundText(tableName);
            }
            return nullptr;
        }
        if (!found->area) {
            if (error) {
                *error = NameNotOneAreaText(found->name);
            }
            return nullptr;
        }
        sheet = found->sheet;
        area = found->area;
    }
    std::unique_ptr<SheetRows> rows = workbook->openSheet(sheet, error);
    if (!rows) {
        return nullptr;
    }
    // start() reads the heads now, so a read error shows up when the table is opened.
    auto table = std::make_unique<AreaTable>(std::move(workbook), std::move(rows), area);
    if (!table->start(error)) {
        return nullptr;
    }
    return table;
}

}  // namespace station::cards
