#pragma once

#include <QColor>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariantMap>

namespace station::devices::ui {

// Draws the rows of the configuration and network lists from the roles of devices/SkinRows.h:
// a title row as a header band, every other row as a two-line device card. It draws whatever
// sub-items a row carries, in one fixed order, so it serves both lists without knowing which
// one it is drawing.
class SkinRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kDeviceRowHeight = 44;

    explicit SkinRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The names of the sub-items a device row draws, in drawing order: logo, title, code,
    // state, then the labelled columns, then any unknown names.
    static QStringList DrawOrder(const QVariantMap& subItems);
    // The caption drawn before a column's value; empty for parts drawn without one.
    static QString ColumnLabel(const QString& name);
    // The colour of a connection state text; invalid for a text drawn in the normal colour.
    static QColor StateColor(const QString& state);

private:
    void paintTitle(QPainter* painter, const QStyleOptionViewItem& option,
                    const QVariantMap& subItems) const;
    void paintDevice(QPainter* painter, const QStyleOptionViewItem& option,
                     const QVariantMap& subItems) const;
};

}  // namespace station::devices::ui
