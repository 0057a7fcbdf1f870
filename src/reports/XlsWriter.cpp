/*
 * Writes an .xls workbook as BIFF8 records in one "Workbook" stream of a compound file, committed
 * through a QSaveFile. As rows arrive, putRow encodes cell records into m_buffer, and flushSpool
 * moves them to a temporary spool file. Each Sheet remembers the spool byte range of its records,
 * its row count, its widest row and the widest display text of each column. commitTarget builds
 * the globals, patches in each sheet's stream offset, checks the total size and lets writeStream
 * join globals, sheet heads, spooled records and tails.
 */
#include "reports/XlsWriter.h"

#include <QDir>
#include <algorithm>

#include "reports/BiffStream.h"
#include "reports/CompoundFileWriter.h"

namespace station::reports {

namespace {

// 1,048,576 bytes: the most held in memory before a flush, and the most read back from the spool
// at once.
constexpr qsizetype kSpoolChunk = 1 << 20;
constexpr int kMinColumnWidth = 9;   // character cells, a little over Excel's default
constexpr int kMaxColumnWidth = 80;  // wider texts stay whole, the column just stops growing

QString TooLargeText() {
    return QStringLiteral(".xls 工作簿不能超过 2 GB；请改存为 .xlsx 文件。");
}

WorkbookWriter::Limits XlsLimits() {
    WorkbookWriter::Limits limits;
    limits.formatName = QStringLiteral(".xls");
    limits.rowsPerSheet = XlsWriter::kRowsPerSheet;
    limits.columns = XlsWriter::kColumns;
    limits.textLength = XlsWriter::kTextLength;
    return limits;
}

}  // namespace

XlsWriter::XlsWriter() : WorkbookWriter(XlsLimits()) {}

XlsWriter::~XlsWriter() = default;

// The save file replaces the target only on commit, so a failure before then leaves it untouched;
// the spool lives in the system temporary folder and is deleted with m_spool.
bool XlsWriter::openTarget(const QString& path) {
    m_target = std::make_unique<QSaveFile>(path);
    if (!m_target->open(QIODevice::WriteOnly)) {
        return fail(cannotWriteText(m_target->errorString()));
    }
    m_spool = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                               QStringLiteral("/tripstation-xls-XXXXXX"));
    if (!m_spool->open()) {
        return fail(
            cannotWriteText(QStringLiteral("无法建立临时文件（%1）").arg(m_spool->errorString())));
    }
    return true;
}

// cancelWriting keeps a later commit from replacing the target; dropping the spool deletes its
// file, and buffered records are thrown away.
void XlsWriter::discardTarget() {
    if (m_target) {
        m_target->cancelWriting();
        m_target.reset();
    }
    m_spool.reset();
    m_buffer.clear();
}

bool XlsWriter::flushSpool() {
    if (m_buffer.isEmpty()) {
        return true;
    }
    if (m_spool->write(m_buffer) != m_buffer.size()) {
        return fail(
            cannotWriteText(QStringLiteral("临时文件写入失败（%1）").arg(m_spool->errorString())));
    }
    m_buffer.clear();
    // Stop as soon as the workbook cannot be an .xls rather than after the last row.
    if (m_spool->size() > CompoundFileWriter::kMaxStreamSize) {
        return fail(cannotWriteText(TooLargeText()));
    }
    return true;
}

// The next record's spool offset is what is on disk plus what is still buffered. It ends the
// previous sheet's range and starts this one's, so a sheet with no rows has spoolStart equal to
// spoolEnd.
bool XlsWriter::startSheet(const QString& name, const QList<WorkbookCell>& headers) {
    const qint64 at = m_spool->pos() + m_buffer.size();
    if (!m_sheets.isEmpty()) {
        m_sheets.last().spoolEnd = at;
    }
    Sheet sheet;
    sheet.name = name;
    sheet.spoolStart = at;
    sheet.spoolEnd = at;
    m_sheets.append(sheet);
    return headers.isEmpty() || putRow(headers);
}

bool XlsWriter::putRow(const QList<WorkbookCell>& cells) {
    Sheet& sheet = m_sheets.last();
    // The row index is the count of rows already on this sheet; at most kRowsPerSheet rows, header
    // included, gives indices 0 to 65535.
    const quint16 row = quint16(sheet.rows);
    // Widths and columns follow the widest row seen: rows of 3, 5 and 4 cells give 5 columns.
    if (sheet.widths.size() < cells.size()) {
        sheet.widths.resize(cells.size());
        sheet.columns = quint16(cells.size());
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const WorkbookCell& cell = cells[i];
        const quint16 column = quint16(i);
        switch (cell.kind) {
            case WorkbookCell::Kind::Empty:
                continue;
            case WorkbookCell::Kind::Text:
                // An empty text is an empty cell, as in .xlsx; some readers choke on empty
                // strings in the string table.
                if (cell.text.isEmpty()) {
                    continue;
                }
                BiffStream::AppendLabelSst(m_buffer, row, column, BiffStream::kGeneralXf,
                                           m_strings.add(cell.text));
                break;
            case WorkbookCell::Kind::Integer:
                BiffStream::AppendNumber(m_buffer, row, column, BiffStream::kGeneralXf,
                                         double(cell.integer));
                break;
            case WorkbookCell::Kind::Real:
                BiffStream::AppendNumber(m_buffer, row, column, BiffStream::kGeneralXf, cell.real);
                break;
            case WorkbookCell::Kind::DateTime:
                BiffStream::AppendNumber(m_buffer, row, column, BiffStream::kDateTimeXf,
                                         SpreadsheetSerial(cell.dateTime));
                break;
        }
        sheet.widths[i] = std::max(sheet.widths[i], cell.displayWidth());
    }
    ++sheet.rows;
    // Below kSpoolChunk the records stay in memory until a later row or commitTarget flushes them.
    return m_buffer.size() < kSpoolChunk || flushSpool();
}

// Builds the globals. For each sheet, in order, the position in out of its sheet-list offset field
// is appended to sheetOffsetFields, for commitTarget to fill in. The string table comes last and
// holds the texts of every sheet, so this can only run after the last row.
QByteArray XlsWriter::globals(QList<qsizetype>* sheetOffsetFields) const {
    QByteArray out;
    BiffStream s(out);
    s.bof(BiffStream::kGlobals);
    s.codePageUtf16();
    s.window1();
    s.dateMode1900();
    // Readers expect fonts 0-3 (index 4 is never used); 宋体 12 pt, GB2312 character set.
    for (int i = 0; i < 5; ++i) {
        s.font(QStringLiteral("宋体"), 240, 134);
    }
    s.format(BiffStream::kDateTimeFormatIndex, QString::fromLatin1(kDateTimeFormat));
    // XF 0-14: style XFs; 15: the default cell XF; 16: date-times.
    s.styleXf(0x00);
    for (int i = 1; i < 15; ++i) {
        s.styleXf(0xF4);
    }
    s.cellXf(0);
    s.cellXf(BiffStream::kDateTimeFormatIndex);
    s.normalStyle();
    for (const Sheet& sheet : m_sheets) {
        sheetOffsetFields->append(s.boundSheet(sheet.name));
    }
    m_strings.appendTo(out);
    s.eof();
    return out;
}

QByteArray XlsWriter::sheetHead(const Sheet& sheet) const {
    QByteArray out;
    BiffStream s(out);
    s.bof(BiffStream::kWorksheet);
    for (qsizetype i = 0; i < sheet.widths.size(); ++i) {
        // Two characters of padding, then the 9 to 80 clamp: a widest text of 3 gives 9, of 20
        // gives 22, of 100 gives 80. The width is given in 1/256 of a character, so 22 becomes
        // 5632.
        const int width = std::clamp(sheet.widths[i] + 2, kMinColumnWidth, kMaxColumnWidth);
        s.colInfo(quint16(i), quint16(width * 256));
    }
    s.dimensions(sheet.rows, sheet.columns);
    return out;
}

QByteArray XlsWriter::SheetTail(bool first) {
    QByteArray out;
    BiffStream s(out);
    s.window2(first);
    s.eof();
    return out;
}

bool XlsWriter::commitTarget() {
    m_sheets.last().spoolEnd = m_spool->pos() + m_buffer.size();
    if (!flushSpool()) {
        return false;
    }
    QList<qsizetype> offsetFields;
    QByteArray globalBytes = globals(&offsetFields);
    qint64 size = globalBytes.size();
    // A sheet's offset is the stream size before it. With 3,000 bytes of globals and a first sheet
    // of 40 head, 10,000 spooled and 30 tail bytes, the second sheet starts at 13,070. The sum is
    // checked after each sheet, so an oversize workbook fails before anything reaches the target.
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        const Sheet& sheet = m_sheets[i];
        qToLittleEndian(quint32(size), globalBytes.data() + offsetFields[i]);
        size += sheetHead(sheet).size() + (sheet.spoolEnd - sheet.spoolStart) +
                SheetTail(i == 0).size();
        if (size > CompoundFileWriter::kMaxStreamSize) {
            return fail(cannotWriteText(TooLargeText()));
        }
    }
    CompoundFileWriter file;
    // The size is declared from the same pieces that writeStream emits, so the two must stay in
    // step.
    file.addStream(QStringLiteral("Workbook"), size,
                   [&](QIODevice& out) { return writeStream(out, globalBytes); });
    if (!file.write(*m_target)) {
        return fail(cannotWriteText(file.errorText()));
    }
    if (!m_target->commit()) {
        const QString reason = m_target->errorString();
        m_target.reset();
        return fail(cannotWriteText(reason));
    }
    m_target.reset();
    m_spool.reset();
    return true;
}

// A failed seek, a short write or an empty read before a sheet's range is done returns false.
bool XlsWriter::writeStream(QIODevice& out, const QByteArray& globalBytes) {
    if (out.write(globalBytes) != globalBytes.size()) {
        return false;
    }
    QByteArray chunk;
    for (qsizetype i = 0; i < m_sheets.size(); ++i) {
        const Sheet& sheet = m_sheets[i];
        const QByteArray head = sheetHead(sheet);
        if (out.write(head) != head.size() || !m_spool->seek(sheet.spoolStart)) {
            return false;
        }
        for (qint64 left = sheet.spoolEnd - sheet.spoolStart; left > 0;) {
            chunk = m_spool->read(std::min<qint64>(left, kSpoolChunk));
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                return false;
            }
            left -= chunk.size();
        }
        const QByteArray tail = SheetTail(i == 0);
        if (out.write(tail) != tail.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace station::reports
