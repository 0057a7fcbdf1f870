#pragma once

#include <QAbstractListModel>
#include <QList>

namespace station::devices {

// The configuration list: row 0 is the title "设备列表", then one row per Config row, found
// again by its ID. The row text is machine code "=" name as of when the row was added.
class ConfigListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ConfigListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Finds the row of `id` or appends one, then sets its sub-items.
    void DrawConfigRow(qint64 id, const QString& machine, const QString& name, int addr,
                       int brushBetween, const QString& morningStart, const QString& eveningStart);
    void removeId(qint64 id);
    // The ID of a device row, or 0 for the title row and rows out of range.
    qint64 idAt(int row) const;
    int rowOf(qint64 id) const;

private:
    struct Row {
        qint64 id = 0;
        QString text;
        QVariantMap subItems;
    };
    QList<Row> m_rows;  // device rows; list row = index + 1
};

}  // namespace station::devices
