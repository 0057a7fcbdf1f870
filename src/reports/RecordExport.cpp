/*
 * Writes the record pages' rows into a one-sheet workbook through WorkbookWriter and reports the
 * result as an ExportOutcome. ExportDetail and ExportSummary build the target from the operator's
 * chosen name and a format, write it, then delete a chosen file that differs from the target only
 * by letter case. WriteDetailWorkbook and WriteSummaryWorkbook take an exact path and let its
 * suffix pick the writer. Every route ends in WriteBrumo, and the summary routes first require a
 * valid total row, returning an empty outcome without one.
 */
#include "reports/RecordExport.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace station::reports {

namespace {

const QString kSheet = QStringLiteral("Brumo");

// Xls maps to the upper-case ".XLS"; a value outside the three cases falls through to an empty
// suffix.
QString Suffix(WorkbookFormat format) {
    switch (format) {
        case WorkbookFormat::Xls:
            return QStringLiteral(".XLS");
        case WorkbookFormat::Xlsx:
            return QStringLiteral(".xlsx");
        case WorkbookFormat::Csv:
            return QStringLiteral(".csv");
    }
    return {};
}

// A failed outcome: not written and marked as an error, with the writer's own text after a fixed
// prefix.
ExportOutcome Failure(const QString& writerText, const QString& targetPath) {
    return ExportOutcome{false, QStringLiteral("输出数据错误：") + writerText, true, targetPath};
}

// Writes one sheet "Brumo"; `rows` feeds the writer and returns false when it failed.
ExportOutcome WriteBrumo(std::unique_ptr<WorkbookWriter> writer, const QString& targetPath,
                         const QStringList& headers,
                         const std::function<bool(WorkbookWriter&)>& rows,
                         const QString& successText) {
    // The steps short-circuit in the order open, beginSheet, rows, finish, so the first that fails
    // stops the rest and finish is not reached after a failed row. errorText is then read from the
    // same writer.
    if (!writer->open(targetPath) || !writer->beginSheet(kSheet, headers) || !rows(*writer) ||
        !writer->finish()) {
        return Failure(writer->errorText(), targetPath);
    }
    QString text = successText;
    const QStringList sheets = writer->sheetNames();
    // Only sheets past the first are named. With sheetNames {"Brumo", "Brumo2", "Brumo3"}, mid(1)
    // gives "Brumo2、Brumo3" for the note added to the success text.
    if (sheets.size() > 1) {
        text += QStringLiteral("\n记录超出一张工作表，续写在工作表 %1 中。")
                    .arg(sheets.mid(1).join(QStringLiteral("、")));
    }
    return ExportOutcome{true, text, false, targetPath};
}

ExportOutcome WriteDetail(std::unique_ptr<WorkbookWriter> writer, const QList<DetailRow>& rows,
                          const QString& targetPath, const QString& shownName) {
    const QStringList headers{QStringLiteral("卡号"), QStringLiteral("车号"),
                              QStringLiteral("时间"), QStringLiteral("机号"),
                              QStringLiteral("刷卡次数")};
    return WriteBrumo(
        std::move(writer), targetPath, headers,
        [&rows](WorkbookWriter& out) {
            // Rows go out in the given order, and the first writeRow that fails ends the loop with
            // a failure.
            for (const DetailRow& row : rows) {
                if (!out.writeRow({row.cardId, row.plateNo, row.ioDate, row.addr, row.ioState})) {
                    return false;
                }
            }
            return true;
        },
        QStringLiteral("导出数据成功：记录明细表,目标文件：%1")
            .arg(QDir::toNativeSeparators(shownName)));
}

// The summary page's rows end with the total row once a search ran; its range is the search's.
bool HasTotalRow(const QList<SummaryRow>& rows) {
    // The isEmpty test comes first so last() is never called on an empty list. The range checks
    // matter because WriteSummary writes the last row's range without testing it.
    return !rows.isEmpty() && rows.last().isTotal && rows.last().firstSwipe.isValid() &&
           rows.last().lastSwipe.isValid();
}

ExportOutcome WriteSummary(std::unique_ptr<WorkbookWriter> writer, const QList<SummaryRow>& rows,
                           const QString& targetPath, const QString& shownName) {
    const QStringList headers{QStringLiteral("车号"), QStringLiteral("卡号"),
                              QStringLiteral("开始时间"), QStringLiteral("结束时间"),
                              QStringLiteral("刷卡次数")};
    return WriteBrumo(
        std::move(writer), targetPath, headers,
        [&rows](WorkbookWriter& out) {
            // Every row but the last is a vehicle. The last row is the total, written after the
            // loop under "总计" with an empty card cell. Callers check HasTotalRow first, so rows is
            // never empty here.
            for (qsizetype i = 0; i + 1 < rows.size(); ++i) {
                const SummaryRow& row = rows[i];
                if (!out.writeRow(
                        {row.plateNo, row.cardId, row.firstSwipe, row.lastSwipe, row.swipeCount})) {
                    return false;
                }
            }
            const SummaryRow& total = rows.last();
            return out.writeRow({QStringLiteral("总计"), QVariant(), total.firstSwipe,
                                 total.lastSwipe, total.swipeCount});
        },
        QStringLiteral("导出数据成功：汇总表,目标文件：%1")
            .arg(QDir::toNativeSeparators(shownName)));
}

// The same device and inode mean one file on disk, however its name is spelled. If either stat
// fails, the answer is false.
bool SameFile(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Where names ignore case, "trips.xls" and "trips.XLS" are one file that the export replaces.
// Here they are two; the chosen one goes too, so that no stale workbook stays beside the new.
void RemoveCaseTwin(const ExportOutcome& outcome, const QString& chosenPath) {
    // Nothing is removed unless the write succeeded, the paths differ only by case, the chosen
    // path is an existing regular file, and stat shows it is not the new workbook itself. For
    // example, chosen "trips.xls" with Xls gives target "trips.XLS". On a case-sensitive disk
    // these have different inodes, so "trips.xls" goes.
    if (!outcome.written || chosenPath == outcome.targetPath ||
        chosenPath.compare(outcome.targetPath, Qt::CaseInsensitive) != 0 ||
        !QFileInfo(chosenPath).isFile() || SameFile(chosenPath, outcome.targetPath)) {
        return;
    }
    QFile::remove(chosenPath);
}

std::unique_ptr<WorkbookWriter> WriterForPath(const QString& targetPath, QString* error) {
    return WorkbookWriter::CreateForPath(targetPath, error);
}

}  // namespace

// The folder is cut at the last '/' and kept as typed. With no slash, slash is -1, so the folder
// is empty and the whole text is the name. completeBaseName drops only the last suffix, so
// "/data/run.v2.xls" with Xlsx becomes "/data/run.v2.xlsx".
QString ExportTargetPath(const QString& chosenPath, WorkbookFormat format) {
    const qsizetype slash = chosenPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = chosenPath.left(slash + 1);
    return folder + QFileInfo(chosenPath.mid(slash + 1)).completeBaseName() + Suffix(format);
}

ExportOutcome ExportDetail(const QList<DetailRow>& rows, const QString& chosenPath,
                           WorkbookFormat format) {
    const QString target = ExportTargetPath(chosenPath, format);
    // The writer comes from the format, not the target's suffix, and the success message shows the
    // chosen name rather than the target.
    const ExportOutcome outcome =
        WriteDetail(WorkbookWriter::Create(format), rows, target, chosenPath);
    RemoveCaseTwin(outcome, chosenPath);
    return outcome;
}

ExportOutcome ExportSummary(const QList<SummaryRow>& rows, const QString& chosenPath,
                            WorkbookFormat format) {
    if (!HasTotalRow(rows)) {
        // A default outcome: not written, not an error, and no message.
        return {};
    }
    const QString target = ExportTargetPath(chosenPath, format);
    const ExportOutcome outcome =
        WriteSummary(WorkbookWriter::Create(format), rows, target, chosenPath);
    RemoveCaseTwin(outcome, chosenPath);
    return outcome;
}

ExportOutcome WriteDetailWorkbook(const QList<DetailRow>& rows, const QString& targetPath,
                                  const QString& shownName) {
    QString error;
    // Here the path itself picks the writer. When none can be made, the text CreateForPath left in
    // error becomes the failure message.
    auto writer = WriterForPath(targetPath, &error);
    if (!writer) {
        return Failure(error, targetPath);
    }
    return WriteDetail(std::move(writer), rows, targetPath, shownName);
}

ExportOutcome WriteSummaryWorkbook(const QList<SummaryRow>& rows, const QString& targetPath,
                                   const QString& shownName) {
    if (!HasTotalRow(rows)) {
        return {};
    }
    QString error;
    auto writer = WriterForPath(targetPath, &error);
    if (!writer) {
        return Failure(error, targetPath);
    }
    return WriteSummary(std::move(writer), rows, targetPath, shownName);
}

}  // namespace station::reports
