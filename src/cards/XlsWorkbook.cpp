/*
 * Reads BIFF8 .xls workbooks for the workbook interface, using FreeXL for cell values and its own
 * record parsing for everything else. load() takes the "Workbook" or "Book" stream from the
 * compound file and reads the globals records: sheet entries, extern sheet entries and NAME
 * records. It sums each sheet's stored dimensions and refuses an oversized file before FreeXL
 * opens it. FreeXL's worksheets are then matched by name to the sheet entries, which gives each
 * worksheet its record offset and maps defined names onto FreeXL's sheet indices. openSheet()
 * selects the worksheet in FreeXL and collects, from the sheet's records, the booleans and formula
 * results that XlsSheetRows merges into the cells FreeXL gives.
 */
#include "cards/XlsWorkbook.h"

#include <freexl.h>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <cmath>

#include "cards/CardImportTexts.h"
#include "cards/CompoundFile.h"

namespace station::cards {

namespace {

// FreeXL holds every cell of a sheet in memory; a stored dimension beyond this is refused.
constexpr qint64 kMaxCells = 8 * 1024 * 1024;

enum : quint16 {
    kRecordFormula = 0x0006,
    kRecordEof = 0x000A,
    kRecordExternSheet = 0x0017,
    kRecordName = 0x0018,
    kRecordContinue = 0x003C,
    kRecordBoundSheet = 0x0085,
    kRecordDimensions = 0x0200,
    kRecordBoolErr = 0x0205,
    kRecordString = 0x0207,
    kRecordArray = 0x0221,
    kRecordTable = 0x0236,
    kRecordSharedFormula = 0x04BC,
    kRecordBof = 0x0809,
};

// One record: its id and its payload, without the 4-byte header.
struct Record {
    quint16 id = 0;
    QByteArray data;  // CONTINUE records of NAME and EXTERNSHEET appended
};

// There is no bounds check here; every caller tests the payload size first.
quint16 U16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
quint32 U32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The records from the BOF at `offset` to its EOF; nullopt when a record runs past the stream.
std::optional<QList<Record>> ReadRecords(const QByteArray& stream, qint64 offset,
                                         bool joinContinues) {
    QList<Record> records;
    int depth = 0;  // charts embedded in a sheet bring BOF … EOF of their own
    // Each record is a 2-byte id, a 2-byte length, then that many bytes.
    while (offset + 4 <= stream.size()) {
        const quint16 id = U16(stream, offset);
        const quint16 length = U16(stream, offset + 2);
        // A length that reaches past the stream means the stream is damaged.
        if (offset + 4 + length > stream.size()) {
            return std::nullopt;
        }
        const QByteArray data = stream.mid(offset + 4, length);
        offset += 4 + length;
        // A NAME or EXTERNSHEET record longer than one record continues in CONTINUE records, and
        // joining them lets its fields be read from one payload. Other CONTINUE records stay
        // separate, as the STRING text reading expects them.
        if (joinContinues && id == kRecordContinue && !records.isEmpty() &&
            (records.last().id == kRecordName || records.last().id == kRecordExternSheet)) {
            records.last().data += data;
            continue;
        }
        records.append({id, data});
        if (id == kRecordBof) {
            ++depth;
        } else if (id == kRecordEof && --depth <= 0) {
            return records;
        }
    }
    return std::nullopt;
}

// XLUnicodeString without its count: a flags byte, then 8- or 16-bit characters.
std::optional<QString> UnicodeChars(const QByteArray& data, qsizetype at, int count,
                                    qsizetype* end) {
    // Bit 0 of the flags byte selects 16-bit characters; otherwise each byte is one Latin-1
    // character. A count of 5 wide characters takes 10 bytes after the flags, and `end` is then at
    // + 11.
    if (at >= data.size()) {
        return std::nullopt;
    }
    const bool wide = data.at(at) & 0x01;
    ++at;
    const qsizetype bytes = qsizetype(count) * (wide ? 2 : 1);
    if (at + bytes > data.size()) {
        return std::nullopt;
    }
    QString text;
    if (wide) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData() + at), count);
    } else {
        text = QString::fromLatin1(data.constData() + at, count);
    }
    *end = at + bytes;
    return text;
}

struct SheetEntry {
    QString name;
    qint64 offset = 0;
};

struct Globals {
    QList<SheetEntry> sheets;  // every BOUNDSHEET, charts included, in stream order
    QList<int> externSheets;   // EXTERNSHEET entry → sheet index, -1 for other books/ranges
    QList<Record> names;
};

std::optional<Globals> ReadGlobals(const QByteArray& stream) {
    const std::optional<QList<Record>> records = ReadRecords(stream, 0, true);
    // The first record must be a BOF whose version word is 0x0600.
    if (!records || records->isEmpty() || records->first().id != kRecordBof ||
        records->first().data.size() < 2 || U16(records->first().data, 0) != 0x0600) {
        return std::nullopt;  // only BIFF8 has the records read here
    }
    Globals globals;
    for (const Record& record : *records) {
        const QByteArray& data = record.data;
        // In a BOUNDSHEET record, the first four bytes give the offset of the sheet's BOF in the
        // stream, byte 6 the name's length, and the characters start at byte 7.
        if (record.id == kRecordBoundSheet && data.size() >= 8) {
            qsizetype end = 0;
            const std::optional<QString> name = UnicodeChars(data, 7, quint8(data.at(6)), &end);
            if (!name) {
                return std::nullopt;
            }
            globals.sheets.append({*name, U32(data, 0)});
        } else if (record.id == kRecordExternSheet && data.size() >= 2) {
            // An EXTERNSHEET record is a count followed by 6-byte entries. The first word of each
            // entry is not read; the second and third give the first and last sheet, and only an
            // entry naming one sheet maps to it.
            const int count = U16(data, 0);
            if (2 + qsizetype(count) * 6 > data.size()) {
                return std::nullopt;
            }
            for (int i = 0; i < count; ++i) {
                const qint16 first = qint16(U16(data, 2 + i * 6 + 2));
                const qint16 last = qint16(U16(data, 2 + i * 6 + 4));
                globals.externSheets.append(first == last && first >= 0 ? first : -1);
            }
        } else if (record.id == kRecordName) {
            // NAME records are kept whole and read only after FreeXL lists its worksheets.
            globals.names.append(record);
        }
    }
    return globals;
}

// A NAME record as a defined name; nullopt when the record is damaged.
std::optional<DefinedName> ReadName(const Record& record, const Globals& globals) {
    const QByteArray& data = record.data;
    // Fourteen fixed bytes come before the name text.
    if (data.size() < 14) {
        return std::nullopt;
    }
    const quint16 flags = U16(data, 0);
    // Byte 3 gives the name length and the word at 4 the formula length. A nonzero word at 8 marks
    // a sheet-local name.
    const int nameChars = quint8(data.at(3));
    const int formulaBytes = U16(data, 4);
    DefinedName name;
    name.hidden = flags & 0x0001;
    name.builtIn = flags & 0x0020;
    name.sheetLocal = U16(data, 8) != 0;
    qsizetype end = 0;
    const std::optional<QString> text = UnicodeChars(data, 14, nameChars, &end);
    if (!text || end + formulaBytes > data.size()) {
        return std::nullopt;
    }
    name.name = *text;
    const QByteArray formula = data.mid(end, formulaBytes);
    // A name with no formula bytes has no area.
    if (formula.isEmpty()) {
        return name;
    }
    // One token: a 3-D area (ptgArea3d) or a 3-D cell (ptgRef3d), in any of its classes.
    const quint8 token = quint8(formula.at(0)) & 0x1F;
    CellArea area;
    quint16 external = 0;
    // Eleven bytes: the token, the extern index, the first and last row, then the first and last
    // column. Only the low 14 bits of each column are kept.
    if (token == 0x1B && formula.size() == 11) {
        external = U16(formula, 1);
        area.firstRow = U16(formula, 3);
        area.lastRow = U16(formula, 5);
        area.firstColumn = U16(formula, 7) & 0x3FFF;
        area.lastColumn = U16(formula, 9) & 0x3FFF;
    } else if (token == 0x1A && formula.size() == 7) {
        external = U16(formula, 1);
        area.firstRow = area.lastRow = U16(formula, 3);
        area.firstColumn = area.lastColumn = U16(formula, 5) & 0x3FFF;
    } else {
        return name;
    }
    // The extern index picks an EXTERNSHEET entry. An index past the entries, an entry not naming
    // one sheet, or a reversed rectangle leaves the name without an area.
    const int sheet =
        external < globals.externSheets.size() ? globals.externSheets.at(external) : -1;
    if (sheet < 0 || sheet >= globals.sheets.size() || area.firstRow > area.lastRow ||
        area.firstColumn > area.lastColumn) {
        return name;
    }
    name.sheet = sheet;  // a BOUNDSHEET index until mapped onto FreeXL's worksheets
    name.area = area;
    return name;
}

quint64 CellKey(const QByteArray& record) {
    // The row word comes first, then the column: row 3 and column 2 give 3 << 16 | 2 = 196610, the
    // key XlsSheetRows looks up.
    return (quint64(U16(record, 0)) << 16) | U16(record, 2);
}

// The text of the STRING record at `at` and of the CONTINUE records after it, each piece led by
// a flags byte of its own; nullopt when they hold fewer characters than the count says.
std::optional<QString> StringRecordText(const QList<Record>& records, qsizetype at) {
    // The first record holds a 2-byte character count followed by the first piece. A payload under
    // 3 bytes, with no room for a flags byte, is refused.
    const QByteArray& first = records.at(at).data;
    if (first.size() < 3) {
        return std::nullopt;
    }
    int remaining = U16(first, 0);
    QByteArray piece = first.mid(2);
    QString text;
    for (qsizetype next = at + 1;; ++next) {
        // A piece without even a flags byte cannot carry the rest of the text.
        if (piece.isEmpty()) {
            return std::nullopt;
        }
        const int width = (piece.at(0) & 0x01) ? 2 : 1;
        // Each piece gives as many characters as fit after its own flags byte, up to what remains.
        // A count of 10 whose first piece is the flags plus 6 bytes of 8-bit text takes 6, and the
        // next CONTINUE must hold the other 4, in its own width.
        const int count = int(qMin<qsizetype>(remaining, (piece.size() - 1) / width));
        qsizetype end = 0;
        const std::optional<QString> chars = UnicodeChars(piece, 0, count, &end);
        if (!chars) {
            return std::nullopt;
        }
        text += *chars;
        remaining -= count;
        // A count of 0 returns an empty text from the first piece.
        if (remaining == 0) {
            return text;
        }
        // If text is still owed and no CONTINUE record comes next, the string is damaged.
        if (next >= records.size() || records.at(next).id != kRecordContinue) {
            return std::nullopt;
        }
        piece = records.at(next).data;
    }
}

// The cells FreeXL gives no value, by (row << 16 | column): booleans, and the last results of
// formulas: numbers, texts, booleans (an error or an empty text stays an empty cell). nullopt
// when a text result cannot be read.
std::optional<QHash<quint64, QVariant>> CellsBesideFreeXl(const QList<Record>& records) {
    QHash<quint64, QVariant> cells;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& data = records.at(i).data;
        // In a BOOLERR record, a zero byte 7 marks a boolean whose value is byte 6; error values
        // are passed over.
        if (records.at(i).id == kRecordBoolErr && data.size() >= 8) {
            if (data.at(7) == 0) {
                cells.insert(CellKey(data), data.at(6) != 0);
            }
            continue;
        }
        if (records.at(i).id != kRecordFormula || data.size() < 14) {
            continue;
        }
        // A formula's cached result takes the 8 bytes from byte 6. When the word at 12 is not
        // 0xFFFF they are a double; otherwise byte 6 gives the kind of result.
        if (U16(data, 12) != 0xFFFF) {
            const double number = qFromLittleEndian<double>(data.constData() + 6);
            // Infinite and NaN results are left out.
            if (std::isfinite(number)) {
                cells.insert(CellKey(data), number);
            }
        } else if (data.at(6) == 1) {
            cells.insert(CellKey(data), data.at(8) != 0);
        } else if (data.at(6) == 0) {
            // A text result: in the STRING record after the formula and the records it may bring.
            qsizetype at = i + 1;
            // SHAREDFORMULA, ARRAY and TABLE records can stand between a formula and its STRING,
            // so they are skipped.
            while (at < records.size() &&
                   (records.at(at).id == kRecordSharedFormula ||
                    records.at(at).id == kRecordArray || records.at(at).id == kRecordTable)) {
                ++at;
            }
            // A text result with no STRING record after it fails the whole sheet.
            if (at >= records.size() || records.at(at).id != kRecordString) {
                return std::nullopt;
            }
            const std::optional<QString> text = StringRecordText(records, at);
            if (!text) {
                return std::nullopt;
            }
            if (!text->isEmpty()) {
                cells.insert(CellKey(data), *text);
            }
        }
    }
    return cells;
}

class XlsSheetRows final : public SheetRows {
public:
    // `rows` and `columns` are the worksheet dimensions that FreeXL reported in openSheet().
    XlsSheetRows(const void* handle, unsigned rows, unsigned short columns,
                 QHash<quint64, QVariant> extraCells)
        : m_handle(handle), m_rows(rows), m_columns(columns), m_extraCells(std::move(extraCells)) {}

    std::optional<int> rowEnd() const override { return int(m_rows); }

    // Asks FreeXL for every column of each row in turn, up to the dimensions, and returns the next
    // row holding at least one value; rows without any are passed over. This reading never reports
    // an error, so `error` is never set.
    std::optional<SheetRow> next(QString*) override {
        while (m_row < m_rows) {
            SheetRow row;
            row.index = int(m_row);
            for (unsigned short column = 0; column < m_columns; ++column) {
                QVariant value = cell(m_row, column);
                if (value.isValid()) {
                    row.cells[column] = std::move(value);
                }
            }
            ++m_row;
            if (!row.cells.empty()) {
                return row;
            }
        }
        return std::nullopt;
    }

private:
    QVariant cell(unsigned row, unsigned short column) const {
        FreeXL_CellValue value;
        // A failed lookup gives an empty cell.
        if (freexl_get_cell_value(m_handle, row, column, &value) != FREEXL_OK) {
            return QVariant();
        }
        switch (value.type) {
            case FREEXL_CELL_INT:
                return QVariant(qint64(value.value.int_value));
            case FREEXL_CELL_DOUBLE:
                return QVariant(value.value.double_value);
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // Dates and times come as FreeXL's text and stay text; an empty text becomes an empty
            // cell.
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const QString text = QString::fromUtf8(value.value.text_value);
                return text.isEmpty() ? QVariant() : QVariant(text);
            }
            // Any other kind is looked up among the cells read from the records. A key that is not
            // there gives a null QVariant.
            default: {
                return m_extraCells.value((quint64(row) << 16) | column);
            }
        }
    }

    // The FreeXL handle of the owning XlsWorkbook, which closes it. Cells come from whichever
    // worksheet was last selected on it through openSheet().
    const void* m_handle;
    unsigned m_rows;
    unsigned short m_columns;
    QHash<quint64, QVariant> m_extraCells;  // (row << 16 | column) → value
    // The index of the next row that next() examines.
    unsigned m_row = 0;
};

}  // namespace

std::unique_ptr<XlsWorkbook> XlsWorkbook::open(const QString& path, QString* error) {
    // The constructor only keeps the path and load() does the reading. A failed load frees the
    // object, and its destructor closes any handle.
    std::unique_ptr<XlsWorkbook> workbook(new XlsWorkbook(path));
    if (!workbook->load(error)) {
        return nullptr;
    }
    return workbook;
}

XlsWorkbook::~XlsWorkbook() {
    // m_handle is null when freexl_open failed or never ran.
    if (m_handle) {
        freexl_close(m_handle);
    }
}

bool XlsWorkbook::load(QString* error) {
    auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const std::optional<QByteArray> stream =
        ReadCompoundStream(m_path, {QStringLiteral("Workbook"), QStringLiteral("Book")});
    if (!stream) {
        return fail(CannotOpenFileText(m_path));
    }
    m_stream = *stream;
    const std::optional<Globals> globals = ReadGlobals(m_stream);
    if (!globals) {
        return fail(CannotOpenFileText(m_path));
    }
    // Refuse what FreeXL would hold in memory before it reads anything.
    qint64 cells = 0;
    for (const SheetEntry& sheet : globals->sheets) {
        const std::optional<QList<Record>> records = ReadRecords(m_stream, sheet.offset, false);
        // A sheet whose records cannot be read fails the load.
        if (!records) {
            return fail(CannotReadFileText(m_path));
        }
        for (const Record& record : *records) {
            if (record.id == kRecordDimensions && record.data.size() >= 12) {
                cells += qint64(U32(record.data, 4)) * U16(record.data, 10);
            }
        }
    }
    if (cells > kMaxCells) {
        return fail(CannotReadFileText(m_path));
    }
    if (freexl_open(QFile::encodeName(m_path).constData(), &m_handle) != FREEXL_OK) {
        // Cleared so that the destructor does not close a handle that never opened.
        m_handle = nullptr;
        return fail(CannotOpenFileText(m_path));
    }
    unsigned count = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
        return fail(CannotOpenFileText(m_path));
    }
    // Maps each BOUNDSHEET index to FreeXL's worksheet index, or -1 when no worksheet matches.
    QList<int> byBoundSheet(globals->sheets.size(), -1);
    for (unsigned i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(m_handle, quint16(i), &name) != FREEXL_OK || !name) {
            return fail(CannotOpenFileText(m_path));
        }
        m_sheetNames.append(QString::fromUtf8(name));
        m_sheetOffsets.append(-1);
        // FreeXL's worksheets are matched to sheet entries by name, and each entry is taken at
        // most once. A worksheet without a match keeps offset -1 and gets no cells beyond FreeXL's
        // own.
        for (qsizetype b = 0; b < globals->sheets.size(); ++b) {
            if (byBoundSheet[b] < 0 && globals->sheets[b].name == m_sheetNames.last()) {
                byBoundSheet[b] = int(i);
                m_sheetOffsets.last() = globals->sheets[b].offset;
                break;
            }
        }
    }
    if (m_sheetNames.isEmpty()) {
        return fail(CannotOpenFileText(m_path));
    }
    for (const Record& record : globals->names) {
        // A damaged NAME record fails the whole load.
        std::optional<DefinedName> name = ReadName(record, *globals);
        if (!name) {
            return fail(CannotReadFileText(m_path));
        }
        if (name->area) {
            // The BOUNDSHEET index becomes FreeXL's index. An area on an entry FreeXL does not
            // list is dropped, so the name stays but no table can read it.
            name->sheet = byBoundSheet.value(name->sheet, -1);
            if (name->sheet < 0) {
                name->area.reset();
            }
        }
        m_names.append(*name);
    }
    return true;
}

std::unique_ptr<SheetRows> XlsWorkbook::openSheet(int sheet, QString* error) {
    unsigned rows = 0;
    unsigned short columns = 0;
    // The index is checked before FreeXL sees it; the worksheet is then selected, and the returned
    // rows read from it.
    if (sheet < 0 || sheet >= m_sheetNames.size() ||
        freexl_select_active_worksheet(m_handle, quint16(sheet)) != FREEXL_OK ||
        freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK) {
        if (error) {
            *error = CannotReadFileText(m_path);
        }
        return nullptr;
    }
    QHash<quint64, QVariant> extraCells;
    if (m_sheetOffsets.at(sheet) >= 0) {
        const std::optional<QList<Record>> records =
            ReadRecords(m_stream, m_sheetOffsets.at(sheet), false);
        // Records that cannot be read give no extra cells rather than an error; only a formula
        // text result that cannot be read fails here.
        std::optional<QHash<quint64, QVariant>> cells =
            CellsBesideFreeXl(records.value_or(QList<Record>()));
        if (!cells) {
            if (error) {
                *error = CannotReadFileText(m_path);
            }
            return nullptr;
        }
        extraCells = std::move(*cells);
    }
    return std::make_unique<XlsSheetRows>(m_handle, rows, columns, std::move(extraCells));
}

}  // namespace station::cards
