/*
 * Parses cell references and the area formulas of defined names. ParseCorner reads one corner,
 * with or without dollar signs, and turns its column letters into an index through ColumnIndex.
 * ParseCellReference accepts only a corner that has a row. ParseAreaFormula splits off the sheet
 * name, reads one or two corners and puts them in order as a CellArea.
 */
#include "cards/Workbook.h"

namespace station::cards {

namespace {

// Column letters "A".."XFD" → 0-based index; -1 for anything else.
int ColumnIndex(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3) {
        return -1;
    }
    int column = 0;
    for (const QChar c : letters) {
        const char16_t upper = c.toUpper().unicode();
        if (upper < u'A' || upper > u'Z') {
            return -1;
        }
        // The letters count as a base-26 number without a zero digit. "AB" is 1 * 26 + 2 = 28,
        // which is index 27, and "XFD" is 16384, the last column.
        column = column * 26 + (upper - u'A' + 1);
    }
    // "ZZZ" is 18278, beyond the grid, so it gives -1.
    return column <= kMaxSheetColumns ? column - 1 : -1;
}

// "$A$1", "A1" (row and column) or "$A", "A" (column only, row -1).
bool ParseCorner(QStringView text, int* row, int* column) {
    QString plain = text.toString();
    // Every '$' is removed wherever it stands, so "A$1", "$A1" and "A1" all read alike.
    plain.remove(QLatin1Char('$'));
    qsizetype split = 0;
    while (split < plain.size() && plain.at(split).isLetter()) {
        ++split;
    }
    *column = ColumnIndex(QStringView(plain).left(split));
    if (*column < 0) {
        return false;
    }
    if (split == plain.size()) {
        *row = -1;
        return true;
    }
    bool ok = false;
    const int number = QStringView(plain).mid(split).toInt(&ok);
    // The digit check at the split refuses a leading sign or space that toInt would accept. Rows
    // run from 1 to kMaxSheetRows.
    if (!ok || number < 1 || number > kMaxSheetRows || !plain.at(split).isDigit()) {
        return false;
    }
    *row = number - 1;
    return true;
}

}  // namespace

bool ParseCellReference(QStringView text, int* row, int* column) {
    return ParseCorner(text, row, column) && *row >= 0;
}

std::optional<std::pair<int, CellArea>> ParseAreaFormula(const QString& formula,
                                                         const QStringList& sheets) {
    QString text = formula.trimmed();
    if (text.startsWith(QLatin1Char('='))) {
        text.remove(0, 1);
    }
    QString sheet;
    qsizetype at = 0;
    // For example, "'It''s'!A1" names the sheet It's.
    if (text.startsWith(QLatin1Char('\''))) {
        // Quoted sheet name, '' inside standing for one quote.
        at = 1;
        for (;;) {
            if (at >= text.size()) {
                return std::nullopt;
            }
            if (text.at(at) == QLatin1Char('\'')) {
                if (at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\'')) {
                    sheet += QLatin1Char('\'');
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            sheet += text.at(at++);
        }
        if (at >= text.size() || text.at(at) != QLatin1Char('!')) {
            return std::nullopt;
        }
    } else {
        // Without quotes, the sheet name is everything before the first '!', and it must not be
        // empty.
        at = text.indexOf(QLatin1Char('!'));
        if (at <= 0) {
            return std::nullopt;
        }
        sheet = text.left(at);
    }
    // The sheet name must match one of `sheets` exactly, letter case included.
    const int sheetIndex = int(sheets.indexOf(sheet));
    if (sheetIndex < 0) {
        return std::nullopt;
    }
    const QStringView reference = QStringView(text).mid(at + 1);
    const QList<QStringView> corners = reference.split(QLatin1Char(':'));
    if (corners.size() > 2) {
        return std::nullopt;
    }
    int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    if (!ParseCorner(corners.first(), &firstRow, &firstColumn) ||
        !ParseCorner(corners.last(), &lastRow, &lastColumn)) {
        return std::nullopt;
    }
    // Either both corners have rows or neither does, and a lone column such as "A" is refused. A
    // single corner such as "A1" serves as both ends.
    if ((firstRow < 0) != (lastRow < 0) || (corners.size() == 1 && firstRow < 0)) {
        return std::nullopt;
    }
    CellArea area;
    if (firstRow < 0) {  // whole columns
        firstRow = 0;
        lastRow = kMaxSheetRows - 1;
    }
    // The corners are put in order, so "C9:A1" gives rows 0 to 8 and columns 0 to 2.
    area.firstRow = qMin(firstRow, lastRow);
    area.lastRow = qMax(firstRow, lastRow);
    area.firstColumn = qMin(firstColumn, lastColumn);
    area.lastColumn = qMax(firstColumn, lastColumn);
    return std::make_pair(sheetIndex, area);
}

}  // namespace station::cards
