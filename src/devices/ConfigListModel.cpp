/*
 * Presents device rows to a skinned list, with a title row at list row 0. Every device therefore
 * sits one list row below its index in m_rows. DrawConfigRow inserts or refreshes a row by record
 * ID and fills the sub-items the row template shows. removeId, idAt and rowOf translate between
 * IDs and list rows.
 */
#include "devices/ConfigListModel.h"

#include "devices/SkinRows.h"

namespace station::devices {

ConfigListModel::ConfigListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConfigListModel::rowCount(const QModelIndex& parent) const {
    // One extra row for the title; child indexes have no rows.
    return parent.isValid() ? 0 : int(m_rows.size()) + 1;
}

QVariant ConfigListModel::data(const QModelIndex& index, int role) const {
    // Valid rows run from 0 to m_rows.size(), so only greater rows are out of range.
    if (!index.isValid() || index.row() > m_rows.size()) {
        return {};
    }
    if (index.row() == 0) {
        switch (role) {
            case TemplateRole:
                return QStringLiteral("item.title");
            case RowHeightRole:
                return kTitleRowHeight;
            case SubItemsRole:
                return QVariantMap{{QStringLiteral("item.text"), QStringLiteral("设备列表")}};
            case Qt::DisplayRole:
                return QString();
            default:
                return {};
        }
    }
    const Row& row = m_rows.at(index.row() - 1);
    switch (role) {
        case Qt::DisplayRole:
            return row.text;
        case TemplateRole:
            return QStringLiteral("default");
        case SubItemsRole:
            return row.subItems;
        case RecordIdRole:
            return row.id;
        default:
            return {};
    }
}

void ConfigListModel::DrawConfigRow(qint64 id, const QString& machine, const QString& name,
                                    int addr, int brushBetween, const QString& morningStart,
                                    const QString& eveningStart) {
    // rowOf gives a 1-based list row or -1. For example, list row 3 gives index 2, while a missing
    // ID gives -2 and takes the append path.
    int index = rowOf(id) - 1;
    if (index < 0) {
        // The new row goes after the last device row: with four device rows, it becomes list row
        // 5.
        beginInsertRows(QModelIndex(), int(m_rows.size()) + 1, int(m_rows.size()) + 1);
        m_rows.append(Row{id, machine + QLatin1Char('=') + name, {}});
        endInsertRows();
        index = int(m_rows.size()) - 1;
    }
    m_rows[index].subItems = QVariantMap{
        {QStringLiteral("item.logo"), QStringLiteral("item.logo.skinse")},
        {QStringLiteral("item.name"), name},
        {QStringLiteral("item.machine"), machine},
        {QStringLiteral("item.addr"), QString::number(addr)},
        {QStringLiteral("item.brushbetween"),
         QString(QString::number(brushBetween) + QStringLiteral(" 秒"))},
        {QStringLiteral("item.class1"), morningStart},
        {QStringLiteral("item.class2"), eveningStart},
    };
    // Emitted after an insert as well, since the sub-items are set only after the row was added.
    const QModelIndex changed = this->index(index + 1);
    emit dataChanged(changed, changed);
}

// An ID with no row is a no-op.
void ConfigListModel::removeId(qint64 id) {
    const int row = rowOf(id);
    if (row < 1) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row - 1);
    endRemoveRows();
}

qint64 ConfigListModel::idAt(int row) const {
    return row >= 1 && row <= m_rows.size() ? m_rows.at(row - 1).id : 0;
}

// Linear scan; the first row with the ID wins.
int ConfigListModel::rowOf(qint64 id) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id) {
            return i + 1;
        }
    }
    return -1;
}

}  // namespace station::devices
