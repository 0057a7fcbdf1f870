#pragma once

#include <QAbstractTableModel>

#include "cards/CardRecord.h"

namespace station::cards {
class CardDataset;
}

namespace station::cards::ui {

// The card grid's rows: a view of CardDataset. Reports the dataset's row count and asks it for
// a row's values only when a view paints that row, so a large table is never read whole.
// The vertical header is the row indicator: "▶" current card, "I" being edited, "*" inserted.
class CardTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CardTableModel(CardDataset& dataset, QObject* parent = nullptr);

    // The field a grid column shows.
    static CardField fieldOf(int column) { return static_cast<CardField>(column); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void onCurrentChanged(int row);
    void onRowChanged(int row);

    CardDataset& m_dataset;
    int m_indicatorRow = -1;  // row whose indicator is drawn
};

}  // namespace station::cards::ui
