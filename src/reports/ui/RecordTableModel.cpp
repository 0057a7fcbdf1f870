/*
 * Base for the record grid models. It holds a fixed list of column titles that sets both the
 * column count and the horizontal header text, and it formats times for display. Subclasses supply
 * the rows and the cell data.
 */
#include "reports/ui/RecordTableModel.h"

namespace station::reports::ui {

RecordTableModel::RecordTableModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)) {}

QString RecordTableModel::TimeText(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // value() gives an empty string for a section past the last title.
        return m_titles.value(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace station::reports::ui
