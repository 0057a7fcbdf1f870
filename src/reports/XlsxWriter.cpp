/*
 * Writes an .xlsx workbook through libxlsxwriter. openTarget reserves a hidden temporary file in
 * the target's folder and points a constant-memory workbook at it. startSheet and putRow pass
 * cells straight to the library and track each column's widest display text. closeSheet turns
 * those widths into column settings when the next sheet starts or at commit. commitTarget has the
 * library finish the file, then sets its permissions, syncs it and renames it onto the target.
 */
#include "reports/XlsxWriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace station::reports {

namespace {

constexpr int kMinColumnWidth = 9;
constexpr int kMaxColumnWidth = 80;

WorkbookWriter::Limits XlsxLimits() {
    WorkbookWriter::Limits limits;
    limits.formatName = QStringLiteral(".xlsx");
    limits.rowsPerSheet = XlsxWriter::kRowsPerSheet;
    limits.columns = XlsxWriter::kColumns;
    limits.textLength = XlsxWriter::kTextLength;
    limits.nulInText = false;  // the library takes C strings
    return limits;
}

}  // namespace

XlsxWriter::XlsxWriter() : WorkbookWriter(XlsxLimits()) {}

XlsxWriter::~XlsxWriter() {
    if (m_workbook) {
        lxw_workbook_free(m_workbook);
    }
}

// Turns a library error code into a failure that carries the library's own message; LXW_NO_ERROR
// passes.
bool XlsxWriter::check(int error) {
    if (error == LXW_NO_ERROR) {
        return true;
    }
    return fail(cannotWriteText(QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

bool XlsxWriter::openTarget(const QString& path) {
    const QFileInfo target(path);
    if (target.isDir()) {
        return fail(cannotWriteText(QStringLiteral("这是一个文件夹")));
    }
    // Built beside the target so that the final rename stays on one file system.
    m_temporary = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") +
                                                   target.fileName() + QStringLiteral(".XXXXXX"));
    if (!m_temporary->open()) {
        return fail(cannotWriteText(m_temporary->errorString()));
    }
    // Closed at once so the library can create the file under that name; the object still removes
    // it when it is destroyed.
    m_temporary->close();
    lxw_workbook_options options = {};
    // In constant-memory mode the library writes each row out when the next one begins, so rows
    // must come in order, which the rising m_row keeps.
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(QFile::encodeName(m_temporary->fileName()).constData(), &options);
    if (!m_workbook) {
        return fail(cannotWriteText(QStringLiteral("无法建立工作簿")));
    }
    // One format, shared by every date-time cell on every sheet.
    m_dateTime = workbook_add_format(m_workbook);
    format_set_num_format(m_dateTime, kDateTimeFormat);
    return true;
}

void XlsxWriter::discardTarget() {
    if (m_workbook) {
        lxw_workbook_free(m_workbook);
        m_workbook = nullptr;
        m_sheet = nullptr;
    }
    m_temporary.reset();
}

// Sizes the closing sheet's columns with the same padding and 9 to 80 clamp as .xls, so a widest
// text of 20 gives 22. A null m_sheet means that no sheet is open.
bool XlsxWriter::closeSheet() {
    if (!m_sheet) {
        return true;
    }
    for (qsizetype i = 0; i < m_widths.size(); ++i) {
        const int width = std::clamp(m_widths[i] + 2, kMinColumnWidth, kMaxColumnWidth);
        if (!check(worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr))) {
            return false;
        }
    }
    m_sheet = nullptr;
    return true;
}

bool XlsxWriter::startSheet(const QString& name, const QList<WorkbookCell>& headers) {
    if (!closeSheet()) {
        return false;
    }
    m_sheet = workbook_add_worksheet(m_workbook, name.toUtf8().constData());
    if (!m_sheet) {
        return fail(cannotWriteText(QStringLiteral("无法建立工作表“%1”").arg(name)));
    }
    // Row numbers and widths are per sheet, so both restart here, and the header becomes row 0.
    m_row = 0;
    m_widths.clear();
    return headers.isEmpty() || putRow(headers);
}

bool XlsxWriter::putRow(const QList<WorkbookCell>& cells) {
    if (m_widths.size() < cells.size()) {
        m_widths.resize(cells.size());
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const WorkbookCell& cell = cells[i];
        const lxw_col_t column = lxw_col_t(i);
        lxw_error error = LXW_NO_ERROR;
        switch (cell.kind) {
            case WorkbookCell::Kind::Empty:
                continue;
            case WorkbookCell::Kind::Text:
                m_utf8 = cell.text.toUtf8();
                error = worksheet_write_string(m_sheet, m_row, column, m_utf8.constData(), nullptr);
                break;
            case WorkbookCell::Kind::Integer:
                error =
                    worksheet_write_number(m_sheet, m_row, column, double(cell.integer), nullptr);
                break;
            case WorkbookCell::Kind::Real:
                error = worksheet_write_number(m_sheet, m_row, column, cell.real, nullptr);
                break;
            case WorkbookCell::Kind::DateTime:
                error = worksheet_write_number(m_sheet, m_row, column,
                                               SpreadsheetSerial(cell.dateTime), m_dateTime);
                break;
        }
        // A cell error ends the row at once, after its earlier cells are already written.
        if (!check(error)) {
            return false;
        }
        m_widths[i] = std::max(m_widths[i], cell.displayWidth());
    }
    ++m_row;
    return true;
}

// The last sheet's widths must be set before the library writes and frees the workbook.
bool XlsxWriter::commitTarget() {
    if (!closeSheet()) {
        return false;
    }
    lxw_workbook* workbook = m_workbook;
    m_workbook = nullptr;  // freed by workbook_close whatever it returns
    if (!check(workbook_close(workbook))) {
        return false;
    }
    // The temporary file is private (0600); give the workbook the target's permissions, or the
    // usual ones for a new file.
    const QFileInfo target(targetPath());
    // For a new file: read and write for the owner, read for group and others (rw-r--r--).
    m_temporary->setPermissions(target.exists()
                                    ? target.permissions()
                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray from = QFile::encodeName(m_temporary->fileName());
    const QByteArray to = QFile::encodeName(targetPath());
    // On disk before it takes the target's name (the library only closes the file).
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced) {
        return fail(cannotWriteText(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // On one file system the rename replaces the target in a single step, so readers see the old
    // file or the whole new one.
    if (std::rename(from.constData(), to.constData()) != 0) {
        return fail(cannotWriteText(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // After the rename, keeps the temporary object from removing the file under its old name.
    m_temporary->setAutoRemove(false);
    m_temporary.reset();
    return true;
}

}  // namespace station::reports
