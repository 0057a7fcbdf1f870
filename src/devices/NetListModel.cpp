/*
 * Exposes NetDeviceList to views as a list model with a title row before the entries, so model row
 * n shows the entry at screen row n. The list's signals drive the begin and end insert and remove
 * calls and dataChanged. entryChanged also records or drops a transient state text per row, which
 * SubItems hands to StateText when that row is drawn.
 */
#include "devices/NetListModel.h"

#include "common/TextHelpers.h"
#include "devices/NetDeviceList.h"
#include "devices/SkinRows.h"

namespace station::devices {

NetListModel::NetListModel(NetDeviceList& list, QObject* parent)
    : QAbstractListModel(parent), m_list(list) {
    connect(&list, &NetDeviceList::entryAboutToBeInserted, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(&list, &NetDeviceList::entryInserted, this, [this] { endInsertRows(); });
    connect(&list, &NetDeviceList::entryAboutToBeRemoved, this, [this](int row) {
        beginRemoveRows(QModelIndex(), row, row);
        // Rows shift on removal, so every stored transient text is dropped rather than left on the
        // wrong row.
        m_stateTexts.clear();
    });
    connect(&list, &NetDeviceList::entryRemoved, this, [this] { endRemoveRows(); });
    connect(&list, &NetDeviceList::entryChanged, this, [this](int row, const QString& state) {
        if (state.isEmpty()) {
            m_stateTexts.remove(row);
        } else {
            m_stateTexts.insert(row, state);
        }
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    });
}

int NetListModel::rowCount(const QModelIndex& parent) const {
    // The title row plus one row per entry: 3 entries give 4 rows; a child index has no rows.
    return parent.isValid() ? 0 : m_list.count() + 1;
}

QVariantMap NetListModel::SubItems(const THDInfo& entry, const QString& stateText) {
    return QVariantMap{
        {QStringLiteral("item.logo"), QStringLiteral("item.logo.skinse")},
        {QStringLiteral("item.title"),
         entry.name.isEmpty() ? QStringLiteral("<未命名设备>") : entry.name},
        {QStringLiteral("item.remark"), entry.machine},
        {QStringLiteral("item.destip"),
         entry.ipAddr.isEmpty() ? QStringLiteral("<IP未设置>") : entry.ipAddr},
        {QStringLiteral("item.lsttime"),
         entry.lastSeen.isValid() ? DateTimeText(entry.lastSeen) : QStringLiteral("未连接")},
        {QStringLiteral("item.ver"), NetDeviceList::StateText(entry, stateText)},
    };
}

QVariant NetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // Row 0 is the title: it gives only its template name and fixed height, with empty display
    // text.
    if (index.row() == 0) {
        if (role == TemplateRole) {
            return QStringLiteral("item.title");
        }
        if (role == RowHeightRole) {
            return kTitleRowHeight;
        }
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    const THDInfo* entry = m_list.entryAtRow(index.row());
    if (!entry) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return entry->machine;
        case TemplateRole:
            return QStringLiteral("default");
        case SubItemsRole:
            // A row without a transient text gives an empty string, so StateText computes the
            // state itself.
            return SubItems(*entry, m_stateTexts.value(index.row()));
        default:
            return {};
    }
}

}  // namespace station::devices
