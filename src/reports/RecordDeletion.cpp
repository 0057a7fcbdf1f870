/*
 * Turns the grid's marked rows and cursor row into sorted rows to delete plus their question, or
 * nothing.
 */
#include "reports/RecordDeletion.h"

#include <algorithm>

#include "common/TextHelpers.h"

namespace station::reports {

std::optional<RecordDeletion> PlanRecordDeletion(QList<int> marked, int current) {
    // Sorting then std::unique drops repeats, so {5, 2, 5} becomes {2, 5}.
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    if (current < 0 || marked.isEmpty()) {
        return std::nullopt;
    }
    if (marked == QList<int>{current}) {
        return RecordDeletion{marked, DeleteCurrentQuestion()};
    }
    return RecordDeletion{marked, DeleteRowsQuestion(int(marked.size()))};
}

}  // namespace station::reports
