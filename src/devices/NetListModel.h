#pragma once

#include <QAbstractListModel>
#include <QHash>

namespace station::devices {

class NetDeviceList;
struct THDInfo;

// The network list as rows: row 0 is an empty title row, then one row per entry, drawn from
// the entry at the time of drawing. The row text is the entry's machine code.
class NetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit NetListModel(NetDeviceList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The sub-items of an entry's row, with an optional transient state text.
    static QVariantMap SubItems(const THDInfo& entry, const QString& stateText);

private:
    NetDeviceList& m_list;
    QHash<int, QString> m_stateTexts;  // transient state per row until the next redraw
};

}  // namespace station::devices
