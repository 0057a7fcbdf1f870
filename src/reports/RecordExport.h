#pragma once

#include <QList>
#include <QString>

#include "reports/RecordsRepository.h"
#include "reports/WorkbookWriter.h"

namespace station::reports {

// The file an export writes for the name the operator chose: the chosen folder and base name
// with the extension replaced by ".XLS" (.xls), ".xlsx" or ".csv". A name without extension
// gets it added.
QString ExportTargetPath(const QString& chosenPath, WorkbookFormat format);

// What an export did, for the page to show: `message` is empty when nothing is to be said.
struct ExportOutcome {
    bool written = false;
    QString message;
    bool isError = false;
    QString targetPath;
};

// The detail page's export: sheet "Brumo" with 卡号, 车号, 时间, 机号, 刷卡次数, one row a
// record in the order given. The target is ExportTargetPath(chosenPath, format); an existing
// one is replaced without a question, and so is the chosen file when it differs from the target
// only by the case of its extension (the same file where names ignore case). A sheet that is
// full goes on in "Brumo2", "Brumo3", …, and the success message names those sheets.
ExportOutcome ExportDetail(const QList<DetailRow>& rows, const QString& chosenPath,
                           WorkbookFormat format);

// The summary page's export: sheet "Brumo" with 车号, 卡号, 开始时间, 结束时间, 刷卡次数, the
// vehicles, then "总计" with the total row's range and count. `rows` are the page's rows with
// the total row last; without it (the page was never searched) nothing is written and the
// message is empty.
ExportOutcome ExportSummary(const QList<SummaryRow>& rows, const QString& chosenPath,
                            WorkbookFormat format);

// The same workbooks written to exactly `targetPath` (format by its suffix), for callers that
// name the file themselves; `shownName` goes into the success message.
ExportOutcome WriteDetailWorkbook(const QList<DetailRow>& rows, const QString& targetPath,
                                  const QString& shownName);
ExportOutcome WriteSummaryWorkbook(const QList<SummaryRow>& rows, const QString& targetPath,
                                   const QString& shownName);

}  // namespace station::reports
