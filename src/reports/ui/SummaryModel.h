#pragma once

#include <QList>

#include "reports/RecordsRepository.h"
#include "reports/ui/RecordTableModel.h"

namespace station::reports::ui {

// The rows of the summary grid (qyTotal): one per plate, then the total row "合计" last.
// Columns: "序号", "车号", "卡号", "开始时间", "结束时间", "刷卡次数".
class SummaryModel : public RecordTableModel {
    Q_OBJECT
public:
    enum Column { ColumnId, ColumnPlateNo, ColumnCardId, ColumnDates, ColumnDt2, ColumnTimes };

    explicit SummaryModel(QObject* parent = nullptr);

    void setRows(const QList<SummaryRow>& rows);
    void clear() { setRows({}); }
    const QList<SummaryRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<SummaryRow> m_rows;
};

}  // namespace station::reports::ui
