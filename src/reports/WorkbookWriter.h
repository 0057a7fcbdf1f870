#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "reports/WorkbookCell.h"

namespace station::reports {

enum class WorkbookFormat { Xls, Xlsx, Csv };

// Writes rows of cells to a spreadsheet file, in the order open, beginSheet, writeRow…,
// (beginSheet…), finish. The target appears only when finish() succeeds; the rows are written
// beside it first. After any failure every call returns false, errorText() says why and the
// target is left as it was. Nothing is cut: a row, column, text or number that a format cannot
// hold is an error. A row that no longer fits on its sheet goes on a sheet named base + "2",
// base + "3", …, with the header row repeated. Not thread-safe; one writer per file.
class WorkbookWriter {
public:
    virtual ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // The format a file name asks for, by its suffix (.xls, .xlsx, .csv) without regard to case.
    static std::optional<WorkbookFormat> FormatForPath(const QString& path);
    static std::unique_ptr<WorkbookWriter> Create(WorkbookFormat format);
    // nullptr and *errorText when the suffix names no format we write.
    static std::unique_ptr<WorkbookWriter> CreateForPath(const QString& path,
                                                         QString* errorText = nullptr);

    bool open(const QString& path);
    // Starts a sheet; a non-empty header list becomes its first row. Names must be unique.
    bool beginSheet(const QString& name, const QStringList& headers);
    // Cells: QString (text; an empty one is an empty cell in .xls and .xlsx), integral types and
    // double/float (numbers), QDateTime (shown "yyyy-mm-dd hh:mm:ss", to the second; an invalid
    // one is an empty cell), null QVariant (empty cell). Anything else is refused.
    bool writeRow(const QVariantList& cells);
    bool finish();
    QString errorText() const { return m_error; }

    // What a format holds.
    struct Limits {
        QString formatName;             // ".xls"
        qint64 rowsPerSheet = 0;        // header included; 0 = none
        int columns = 0;                // 0 = none
        int textLength = 0;             // UTF-16 units per cell; 0 = none
        bool namedSheets = true;        // sheet names follow the spreadsheet rules
        bool integersAsDoubles = true;  // integers beyond ±2^53 cannot be kept exactly
        bool nulInText = true;          // texts may hold U+0000
    };
    const Limits& limits() const { return m_limits; }
    // Rows one sheet holds, header row included; 0 when there is no limit.
    qint64 rowsPerSheet() const { return m_limits.rowsPerSheet; }
    // Sheets begun so far, continuation sheets included, in order.
    QStringList sheetNames() const { return m_sheetNames; }

protected:
    explicit WorkbookWriter(Limits limits);

    // Implementations report trouble through fail() and return false. discardTarget() may be
    // called at any time after openTarget() and must leave the target as it was.
    virtual bool openTarget(const QString& path) = 0;
    virtual bool startSheet(const QString& name, const QList<WorkbookCell>& headers) = 0;
    virtual bool putRow(const QList<WorkbookCell>& cells) = 0;
    virtual bool commitTarget() = 0;
    virtual void discardTarget() = 0;

    bool fail(const QString& text);
    const QString& targetPath() const { return m_path; }
    // "无法写入文件“path”：reason"
    QString cannotWriteText(const QString& reason) const;

private:
    enum class State { Idle, Open, InSheet, Finished, Failed };

    bool checkSheetName(const QString& name);
    bool startNamedSheet(const QString& name);
    bool checkText(const QString& text, const QString& where);
    bool checkRow(const QVariantList& values);
    // "第 N 行数据第 M 列": the cell of the row being written.
    QString cellText(int column) const;

    Limits m_limits;
    State m_state = State::Idle;
    QString m_error;
    QString m_path;
    QStringList m_sheetNames;
    QString m_baseName;
    int m_continuation = 1;
    QList<WorkbookCell> m_headers;
    QList<WorkbookCell> m_row;
    qint64 m_rowsInSheet = 0;
    qint64 m_dataRows = 0;
};

}  // namespace station::reports
