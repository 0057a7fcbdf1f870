/*
 * Holds the checks and call order every workbook format shares, and passes each step to the
 * format's own openTarget, startSheet, putRow, commitTarget and discardTarget. Calls go open,
 * beginSheet, writeRow any number of times with more beginSheet calls as needed, then finish. The
 * state moves Idle, Open, InSheet, Finished; any failure sets Failed, discards the target once and
 * keeps the message in m_error. Headers, sheet names and each row's cells are checked against the
 * format's Limits before anything is passed on, and a sheet that reaches its row limit goes on in
 * a new sheet named after it.
 */
#include "reports/WorkbookWriter.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "common/TextHelpers.h"
#include "reports/CsvWriter.h"
#include "reports/XlsWriter.h"
#include "reports/XlsxWriter.h"

namespace station::reports {

namespace {

// Doubles hold every integer up to 2^53 exactly; beyond that a spreadsheet would round.
constexpr qint64 kExactIntegerLimit = qint64(1) << 53;
constexpr int kSheetNameLength = 31;

}  // namespace

WorkbookWriter::WorkbookWriter(Limits limits) : m_limits(std::move(limits)) {}

WorkbookWriter::~WorkbookWriter() = default;

std::optional<WorkbookFormat> WorkbookWriter::FormatForPath(const QString& path) {
    // Only the last suffix counts, in any case: "out.tar.XLS" is Xls; no suffix or any other
    // suffix gives none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls")) {
        return WorkbookFormat::Xls;
    }
    if (suffix == QLatin1String("xlsx")) {
        return WorkbookFormat::Xlsx;
    }
    if (suffix == QLatin1String("csv")) {
        return WorkbookFormat::Csv;
    }
    return std::nullopt;
}

std::unique_ptr<WorkbookWriter> WorkbookWriter::Create(WorkbookFormat format) {
    switch (format) {
        case WorkbookFormat::Xls:
            return std::make_unique<XlsWriter>();
        case WorkbookFormat::Xlsx:
            return std::make_unique<XlsxWriter>();
        case WorkbookFormat::Csv:
            return std::make_unique<CsvWriter>();
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

std::unique_ptr<WorkbookWriter> WorkbookWriter::CreateForPath(const QString& path,
                                                              QString* errorText) {
    const std::optional<WorkbookFormat> format = FormatForPath(path);
    if (!format) {
        if (errorText) {
            *errorText = QStringLiteral("不支持的文件类型“%1”：请选择 .xls、.xlsx 或 .csv 文件。")
                             .arg(QDir::toNativeSeparators(path));
        }
        return nullptr;
    }
    return Create(*format);
}

bool WorkbookWriter::open(const QString& path) {
    // A writer opens only once; a second open, even after a failure, is refused.
    if (m_state != State::Idle) {
        return fail(QStringLiteral("工作簿已经打开过。"));
    }
    m_path = path;
    // The format step leaves its reason in m_error; fail turns an empty one into a generic
    // message.
    if (!openTarget(path)) {
        return fail(m_error);
    }
    m_state = State::Open;
    return true;
}

bool WorkbookWriter::beginSheet(const QString& name, const QStringList& headers) {
    // InSheet is allowed too, so one workbook can hold several sheets.
    if (m_state != State::Open && m_state != State::InSheet) {
        return fail(QStringLiteral("工作簿没有打开，不能开始工作表。"));
    }
    // A limit of zero or less means no limit; only more headers than columns is refused.
    if (m_limits.columns > 0 && headers.size() > m_limits.columns) {
        return fail(QStringLiteral("工作表“%1”有 %2 列标题，超过 %3 工作表的 %4 列上限。")
                        .arg(name)
                        .arg(headers.size())
                        .arg(m_limits.formatName)
                        .arg(m_limits.columns));
    }
    m_headers.clear();
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (!checkText(headers[i],
                       QStringLiteral("工作表“%1”第 %2 列的标题").arg(name).arg(i + 1))) {
            return false;
        }
        m_headers.append(WorkbookCell::Text(headers[i]));
    }
    m_baseName = name;
    // The first continuation sheet of name is name2, then name3, and so on.
    m_continuation = 1;
    return startNamedSheet(name);
}

bool WorkbookWriter::startNamedSheet(const QString& name) {
    // Names are checked only for formats with named sheets, but every started name is remembered
    // for the duplicate check.
    if (m_limits.namedSheets && !checkSheetName(name)) {
        return false;
    }
    if (!startSheet(name, m_headers)) {
        return fail(m_error);
    }
    m_sheetNames.append(name);
    // A header row takes the first row of each sheet, continuation sheets included.
    m_rowsInSheet = m_headers.isEmpty() ? 0 : 1;
    m_state = State::InSheet;
    return true;
}

bool WorkbookWriter::checkSheetName(const QString& name) {
    QString reason;
    static const QString kForbidden = QStringLiteral(":\\/?*[]");
    // Rules are tried in order and only the first failing one is reported; lengths count UTF-16
    // units.
    if (name.isEmpty()) {
        reason = QStringLiteral("名称为空");
    } else if (name.size() > kSheetNameLength) {
        reason = QStringLiteral("超过 %1 个字符").arg(kSheetNameLength);
    } else if (std::any_of(name.cbegin(), name.cend(),
                           [](QChar c) { return kForbidden.contains(c); })) {
        reason = QStringLiteral("含有 : \\ / ? * [ ] 之一");
    } else if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\''))) {
        reason = QStringLiteral("以单引号开头或结尾");
    } else if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0) {
        reason = QStringLiteral("是保留名称");
    } else if (m_sheetNames.contains(name, Qt::CaseInsensitive)) {
        reason = QStringLiteral("与已有工作表重名");
    }
    if (reason.isEmpty()) {
        return true;
    }
    return fail(QStringLiteral("工作表名“%1”不可用：%2。").arg(name, reason));
}

bool WorkbookWriter::writeRow(const QVariantList& cells) {
    if (m_state != State::InSheet) {
        return fail(QStringLiteral("还没有开始工作表，不能写入行。"));
    }
    // The row is checked before any continuation sheet starts, so a bad row never leaves an empty
    // extra sheet.
    if (!checkRow(cells)) {
        return false;
    }
    // With rowsPerSheet 3 and headers, each sheet takes the header and two data rows; the third
    // data row starts sheet base plus "2".
    if (m_limits.rowsPerSheet > 0 && m_rowsInSheet >= m_limits.rowsPerSheet) {
        if (!startNamedSheet(m_baseName + QString::number(++m_continuation))) {
            return false;
        }
    }
    // putRow receives the cells checkRow converted into m_row.
    if (!putRow(m_row)) {
        return fail(m_error);
    }
    ++m_rowsInSheet;
    ++m_dataRows;
    return true;
}

QString WorkbookWriter::cellText(int column) const {
    // Rows count data rows across all sheets from 1, so messages follow the caller's row order.
    return QStringLiteral("第 %1 行数据第 %2 列").arg(m_dataRows + 1).arg(column + 1);
}

bool WorkbookWriter::checkText(const QString& text, const QString& where) {
    if (m_limits.textLength > 0 && text.size() > m_limits.textLength) {
        return fail(QStringLiteral("%1有 %2 个字符，超过单元格上限 %3。")
                        .arg(where)
                        .arg(text.size())
                        .arg(m_limits.textLength));
    }
    // Formats whose Limits disallow NUL refuse any text containing U+0000.
    if (!m_limits.nulInText && text.contains(QChar(0))) {
        return fail(QStringLiteral("%1含有空字符（U+0000），%2 文件不能保存。")
                        .arg(where, m_limits.formatName));
    }
    return true;
}

bool WorkbookWriter::checkRow(const QVariantList& values) {
    // Rows with fewer cells than the headers pass; only too many are refused.
    if (m_limits.columns > 0 && values.size() > m_limits.columns) {
        return fail(QStringLiteral("第 %1 行数据有 %2 列，超过 %3 工作表的 %4 列上限。")
                        .arg(m_dataRows + 1)
                        .arg(values.size())
                        .arg(m_limits.formatName)
                        .arg(m_limits.columns));
    }
    // m_row is reused between rows; FromVariant resets each cell it fills.
    m_row.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        WorkbookCell& cell = m_row[i];
        QString typeName;
        if (!WorkbookCell::FromVariant(values[i], &cell, &typeName)) {
            return fail(QStringLiteral("%1的值 %2 不能写入表格。").arg(cellText(int(i)), typeName));
        }
        if (cell.kind == WorkbookCell::Kind::Text &&
            !checkText(cell.text, cellText(int(i)) + QStringLiteral("的文字"))) {
            return false;
        }
        // Where integers are stored as doubles, magnitudes up to 2^53 inclusive pass; 2^53 + 1 is
        // refused.
        if (cell.kind == WorkbookCell::Kind::Integer && m_limits.integersAsDoubles &&
            (cell.integer > kExactIntegerLimit || cell.integer < -kExactIntegerLimit)) {
            return fail(QStringLiteral("%1的数 %2 超出表格能精确保存的范围（±%3）。")
                            .arg(cellText(int(i)))
                            .arg(cell.integer)
                            .arg(kExactIntegerLimit));
        }
        // NaN and infinities are refused.
        if (cell.kind == WorkbookCell::Kind::Real && !std::isfinite(cell.real)) {
            return fail(QStringLiteral("%1不是有限的数。").arg(cellText(int(i))));
        }
    }
    return true;
}

bool WorkbookWriter::finish() {
    // A second finish sets the message without calling fail, so the committed file stays and the
    // state stays Finished.
    if (m_state == State::Finished) {
        m_error = QStringLiteral("工作簿已经写完。");
        return false;
    }
    // A failed writer returns false and keeps its stored message.
    if (m_state == State::Failed) {
        return false;
    }
    // An opened workbook with no sheet is refused.
    if (m_state != State::InSheet) {
        return fail(QStringLiteral("工作簿中没有工作表。"));
    }
    if (!commitTarget()) {
        return fail(m_error);
    }
    m_state = State::Finished;
    return true;
}

bool WorkbookWriter::fail(const QString& text) {
    // After finish nothing changes, so a committed file is never discarded.
    if (m_state == State::Finished) {
        return false;
    }
    m_error = text.isEmpty() ? QStringLiteral("写入失败。") : text;
    // The target is discarded on the first failure only; later failures just replace the message.
    if (m_state != State::Failed) {
        m_state = State::Failed;
        discardTarget();
    }
    return false;
}

// Lets format steps phrase write errors with the path given to open.
QString WorkbookWriter::cannotWriteText(const QString& reason) const {
    return CannotWriteFileText(m_path, reason);
}

}  // namespace station::reports
