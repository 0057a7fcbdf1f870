#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace station::reports {

// What the detail page's delete button removes, and the Yes/No question asked first.
struct RecordDeletion {
    QList<int> rows;   // grid rows, ascending, each once
    QString question;  // "确定要删除当前记录?" or "确定要删除这 N 条记录?"
};

// `marked`: the rows marked in the grid (any order, repeats allowed); `current`: the row under
// the grid's cursor, -1 for none. The marked rows go, counted in the question, unless they are
// exactly the current row, which is asked for as the current record. The cursor alone never
// names a row to delete: none when there is no current row or nothing is marked.
std::optional<RecordDeletion> PlanRecordDeletion(QList<int> marked, int current);

}  // namespace station::reports
