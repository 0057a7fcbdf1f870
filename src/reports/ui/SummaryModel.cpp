/*
 * Presents SummaryRow values as a six-column read-only table for the summary grid. setRows
 * replaces the whole list inside a model reset, so views and anything connected to modelReset
 * refresh together. data answers only the display role.
 */
#include "reports/ui/SummaryModel.h"

namespace station::reports::ui {

SummaryModel::SummaryModel(QObject* parent)
    : RecordTableModel(
          {QStringLiteral("序号"), QStringLiteral("车号"), QStringLiteral("卡号"),
           QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("刷卡次数")},
          parent) {}

void SummaryModel::setRows(const QList<SummaryRow>& rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int SummaryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SummaryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole) {
        return {};
    }
    const SummaryRow& r = m_rows.at(index.row());
    switch (index.column()) {
        case ColumnId:
            return r.id;
        case ColumnPlateNo:
            return r.plateNo;
        case ColumnCardId:
            // The total row leaves the card cell blank, whatever its cardId holds.
            return r.isTotal ? QVariant() : QVariant(r.cardId);
        case ColumnDates:
            // An invalid swipe time shows as an empty cell through TimeText.
            return TimeText(r.firstSwipe);
        case ColumnDt2:
            return TimeText(r.lastSwipe);
        case ColumnTimes:
            return r.swipeCount;
        default:
            return {};
    }
}

}  // namespace station::reports::ui
