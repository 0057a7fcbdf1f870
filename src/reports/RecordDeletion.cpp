#include "reports/RecordDeletion.h"

#include <algorithm>

namespace station::reports {

std::optional<RecordDeletion> PlanRecordDeletion(QList<int> marked, int current) {
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    if (current < 0 || marked.isEmpty()) {
        return std::nullopt;
    }
    if (marked == QList<int>{current}) {
        return RecordDeletion{marked, QStringLiteral("确定要删除当前记录?")};
    }
    return RecordDeletion{marked, QStringLiteral("确定要删除这 %1 条记录?").arg(marked.size())};
}

}  // namespace station::reports
