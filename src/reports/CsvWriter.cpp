/*
 * Writes report rows as CSV into a QSaveFile through the WorkbookWriter hooks. openTarget starts a
 * buffer holding the UTF-8 byte-order mark, and startSheet and putRow append encoded lines. The
 * buffer goes to the file whenever it reaches 1 MiB. commitTarget writes the rest and commits,
 * while discardTarget cancels so the target file is not replaced.
 */
#include "reports/CsvWriter.h"

#include <QLocale>

namespace station::reports {

namespace {

constexpr qsizetype kFlushSize = 1 << 20;

WorkbookWriter::Limits CsvLimits() {
    WorkbookWriter::Limits limits;
    limits.formatName = QStringLiteral(".csv");
    limits.namedSheets = false;
    limits.integersAsDoubles = false;
    return limits;
}

// Scans the UTF-8 bytes; multi-byte sequences never contain these ASCII bytes, so the test is
// exact. a"b,c becomes "a""b,c".
QByteArray Quoted(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bool needsQuotes = false;
    for (const char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        return bytes;
    }
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

}  // namespace

CsvWriter::CsvWriter() : WorkbookWriter(CsvLimits()) {}

CsvWriter::~CsvWriter() = default;

QByteArray CsvWriter::Field(const WorkbookCell& cell) {
    switch (cell.kind) {
        case WorkbookCell::Kind::Empty:
            return QByteArray();
        case WorkbookCell::Kind::Text:
            return Quoted(cell.text);
        case WorkbookCell::Kind::Integer:
            return QByteArray::number(cell.integer);
        case WorkbookCell::Kind::Real:
            // Fixed notation with the fewest digits that read back to the same double.
            return QString::number(cell.real, 'f', QLocale::FloatingPointShortest).toLatin1();
        case WorkbookCell::Kind::DateTime:
            return cell.dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    }
    return QByteArray();
}

bool CsvWriter::openTarget(const QString& path) {
    m_target = std::make_unique<QSaveFile>(path);
    if (!m_target->open(QIODevice::WriteOnly)) {
        return fail(cannotWriteText(m_target->errorString()));
    }
    // The mark waits in the buffer and reaches the file with the first flush.
    m_buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    return true;
}

void CsvWriter::discardTarget() {
    if (m_target) {
        m_target->cancelWriting();
        m_target.reset();
    }
    m_buffer.clear();
}

bool CsvWriter::startSheet(const QString&, const QList<WorkbookCell>& headers) {
    QStringList names;
    for (const WorkbookCell& header : headers) {
        names.append(header.text);
    }
    // Only header texts are compared: a later sheet with the same headers goes on without a new
    // header row, and an empty header list writes none.
    const bool sameAsBefore = m_started && names == m_headers;
    m_started = true;
    m_headers = names;
    return sameAsBefore || headers.isEmpty() || putRow(headers);
}

bool CsvWriter::putRow(const QList<WorkbookCell>& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            m_buffer.append(',');
        }
        m_buffer.append(Field(cells[i]));
    }
    m_buffer.append("\r\n", 2);
    return m_buffer.size() < kFlushSize || flush();
}

bool CsvWriter::flush() {
    if (m_target->write(m_buffer) != m_buffer.size()) {
        return fail(cannotWriteText(m_target->errorString()));
    }
    m_buffer.clear();
    return true;
}

bool CsvWriter::commitTarget() {
    if (!flush()) {
        return false;
    }
    if (!m_target->commit()) {
        // The reason is read before reset() destroys the file object.
        const QString reason = m_target->errorString();
        m_target.reset();
        return fail(cannotWriteText(reason));
    }
    m_target.reset();
    return true;
}

}  // namespace station::reports
