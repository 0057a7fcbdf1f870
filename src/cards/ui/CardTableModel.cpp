/*
 * Adapts CardDataset to Qt's table model. The constructor turns the dataset's reload, insert and
 * remove notices into the matching begin/end reset, insert and remove calls, so views see counts
 * that agree with the dataset. Cell values are fetched from the dataset each time a view asks, and
 * a row change repaints every column of that row. The vertical header marks the current row with a
 * symbol chosen by the dataset's state. m_indicatorRow remembers the last marked row, so both the
 * old and the new header section can be repainted when the current row moves.
 */
#include "cards/ui/CardTableModel.h"

#include "cards/CardDataset.h"
#include "db/DbError.h"

namespace station::cards::ui {

CardTableModel::CardTableModel(CardDataset& dataset, QObject* parent)
    : QAbstractTableModel(parent), m_dataset(dataset) {
    // The reset spans two signals: begin before the dataset changes, and end after it has
    // reloaded, with the indicator row taken from the reloaded dataset.
    connect(&m_dataset, &CardDataset::aboutToReload, this, [this] { beginResetModel(); });
    connect(&m_dataset, &CardDataset::reloaded, this, [this] {
        m_indicatorRow = m_dataset.currentRow();
        endResetModel();
    });
    // Each insert or remove notice covers one row, so a single-row begin call is paired with the
    // parameterless end signal that follows it.
    connect(&m_dataset, &CardDataset::rowAboutToBeInserted, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(&m_dataset, &CardDataset::rowInserted, this, [this] { endInsertRows(); });
    connect(&m_dataset, &CardDataset::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(&m_dataset, &CardDataset::rowRemoved, this, [this] { endRemoveRows(); });
    connect(&m_dataset, &CardDataset::rowChanged, this, &CardTableModel::onRowChanged);
    connect(&m_dataset, &CardDataset::currentChanged, this, &CardTableModel::onCurrentChanged);
    // A state change keeps the same row but changes its symbol, so the current row's header is
    // repainted as if the row had moved to itself.
    connect(&m_dataset, &CardDataset::stateChanged, this,
            [this] { onCurrentChanged(m_dataset.currentRow()); });
    // Set after the connections, so a model built on an already open dataset marks its current row
    // from the start.
    m_indicatorRow = m_dataset.currentRow();
}

int CardTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent reports zero children.
    return parent.isValid() ? 0 : m_dataset.recordCount();
}

int CardTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kCardFieldCount;
}

QVariant CardTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    CardRecord card;
    try {
        // record() is called for every cell request, not once per row.
        card = m_dataset.record(index.row());
    } catch (const db::DbError&) {
        return {};  // shown empty; the next paint asks again
    }
    const CardField field = fieldOf(index.column());
    switch (field) {
        case CardField::Id:
            // An id of 0 or less shows as a blank cell rather than a number.
            return card.id > 0 ? QVariant(card.id) : QVariant();
        case CardField::Used:
            // Used maps to one of two fixed labels; every other field is read through
            // CardRecord::value.
            return card.used ? QStringLiteral("启用") : QStringLiteral("禁用");
        default:
            return card.value(field);
    }
}

QVariant CardTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Vertical) {
        // Only the dataset's current row gets a mark; every other section shows an empty string,
        // so the grid shows no row numbers.
        if (section != m_dataset.currentRow()) {
            return QString();
        }
        // For example, in Editing the current row shows "I", in Inserting "*", and in any other
        // state the arrow.
        switch (m_dataset.state()) {
            case CardDataset::State::Editing:
                return QStringLiteral("I");
            case CardDataset::State::Inserting:
                return QStringLiteral("*");
            default:
                return QStringLiteral("▶");
        }
    }
    // A section outside the enum matches no case and falls through to an empty QVariant.
    switch (fieldOf(section)) {
        case CardField::Id:
            return QStringLiteral("ID");
        case CardField::CardId:
            return QStringLiteral("卡号");
        case CardField::PlateNo:
            return QStringLiteral("车号");
        case CardField::Used:
            return QStringLiteral("状态");
        case CardField::Driver:
            return QStringLiteral("驾驶员");
        case CardField::Tel:
            return QStringLiteral("联系电话");
        case CardField::GroupName:
            return QStringLiteral("组别");
    }
    return {};
}

Qt::ItemFlags CardTableModel::flags(const QModelIndex& index) const {
    // Cells carry no ItemIsEditable flag, so views cannot edit them in place.
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

void CardTableModel::onCurrentChanged(int row) {
    const int old = m_indicatorRow;
    m_indicatorRow = row;
    const int count = rowCount();
    // Either row may lie outside the table, such as the initial -1; such rows are skipped rather
    // than passed to headerDataChanged.
    if (old >= 0 && old < count) {
        emit headerDataChanged(Qt::Vertical, old, old);
    }
    if (row >= 0 && row < count) {
        emit headerDataChanged(Qt::Vertical, row, row);
    }
}

void CardTableModel::onRowChanged(int row) {
    if (row >= 0 && row < rowCount()) {
        // One signal spans the row from column 0 to the last field column.
        emit dataChanged(index(row, 0), index(row, kCardFieldCount - 1));
    }
}

}  // namespace station::cards::ui
