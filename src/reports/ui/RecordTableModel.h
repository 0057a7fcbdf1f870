#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>

namespace station::reports::ui {

// What the two record grids' models share: fixed column titles and the time text.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // "yyyy-MM-dd HH:mm:ss"; empty for an invalid time.
    static QString TimeText(const QDateTime& time);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

protected:
    RecordTableModel(QStringList titles, QObject* parent);

private:
    const QStringList m_titles;
};

}  // namespace station::reports::ui
