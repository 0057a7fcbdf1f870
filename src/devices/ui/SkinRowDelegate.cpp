/*
 * Paints device list rows from item roles. The title template row becomes a tinted header band.
 * Every other row becomes a card: an optional logo badge, a first line with title, codes and a
 * state pill, and a second line of labelled columns. The kKnownItems table fixes both the drawing
 * order and how each sub-item name is drawn. Names missing from it are drawn as unlabelled columns
 * after the known ones.
 */
#include "devices/ui/SkinRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <algorithm>

#include "common/SkinPackage.h"
#include "devices/SkinRows.h"

namespace station::devices::ui {

namespace {

// How a sub-item is placed on a device card; any name not in kKnownItems counts as a Column.
enum class Part { Logo, Title, Code, State, Column };

// One entry of kKnownItems: a sub-item name, its part, the caption drawn before it, and, for
// columns, the sample text that sets the column width.
struct KnownItem {
    const char* name;
    Part part;
    const char* label;
    // The widest usual value, so that columns line up from row to row.
    const char* sample;
};

// Table order is drawing order. item.name precedes item.title, so when a row has both, the name
// becomes the title and the title text is drawn as a code.
const KnownItem kKnownItems[] = {
    {"item.logo", Part::Logo, "", ""},
    {"item.name", Part::Title, "", ""},
    {"item.title", Part::Title, "", ""},
    {"item.machine", Part::Code, "", ""},
    {"item.remark", Part::Code, "", ""},
    {"item.ver", Part::State, "", ""},
    {"item.addr", Part::Column, "序号", "99"},
    {"item.brushbetween", Part::Column, "刷卡间隔", "99 秒"},
    {"item.class1", Part::Column, "早班", "00:00"},
    {"item.class2", Part::Column, "晚班", "00:00"},
    {"item.destip", Part::Column, "IP", "255.255.255.255"},
    {"item.lsttime", Part::Column, "最后联系", "2024-01-31 12:00:00"},
};

const QString kTitleTemplate = QStringLiteral("item.title");
const QColor kAccent(0x2F, 0x6F, 0xB2);
constexpr int kMinWidth = 160;
constexpr int kPadding = 8;
constexpr int kBadge = 28;
constexpr int kGap = 10;
constexpr int kColumnGap = 18;
constexpr int kLabelGap = 4;
constexpr int kLineGap = 2;

// Linear search over the twelve-entry table; returns nullptr for a name it does not hold.
const KnownItem* Find(const QString& name) {
    for (const KnownItem& item : kKnownItems) {
        if (name == QLatin1String(item.name)) {
            return &item;
        }
    }
    return nullptr;
}

Part PartOf(const QString& name) {
    const KnownItem* item = Find(name);
    return item ? item->part : Part::Column;
}

// Blends each channel linearly: share 0 gives from, 1 gives to, 0.5 the midpoint. The inputs'
// alpha is dropped, so the result is opaque.
QColor Mix(const QColor& from, const QColor& to, qreal share) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// The skin package may carry a picture named after the logo sub-item; otherwise a drawn badge.
void PaintLogo(QPainter* painter, const QRect& badge, const QString& logo) {
    const QString path = SkinPackage::picturePath(logo + QStringLiteral(".png"));
    QPixmap picture;
    // On a cache miss the file is loaded, and only a successful load is cached. A missing file
    // leaves picture null, so the drawn badge follows and loading is retried on the next paint.
    if (!QPixmapCache::find(path, &picture) && picture.load(path)) {
        QPixmapCache::insert(path, picture);
    }
    if (!picture.isNull()) {
        painter->drawPixmap(badge, picture);
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(kAccent);
    painter->drawRoundedRect(QRectF(badge), 6, 6);
    // A card terminal: a body with a screen and a card slot.
    const QRectF body = QRectF(badge).adjusted(8.5, 5.5, -8.5, -5.5);
    painter->setPen(QPen(Qt::white, 1.4));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(body, 2, 2);
    painter->fillRect(QRectF(body.left() + 2.5, body.top() + 2.5, body.width() - 5, 5), Qt::white);
    painter->drawLine(QPointF(body.left() + 3, body.bottom() - 3.5),
                      QPointF(body.right() - 3, body.bottom() - 3.5));
}

}  // namespace

SkinRowDelegate::SkinRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Known names come first in table order, then unknown keys in the map's ascending key order.
// Example: {item.addr, item.name, zz} gives item.name, item.addr, zz.
QStringList SkinRowDelegate::DrawOrder(const QVariantMap& subItems) {
    QStringList order;
    for (const KnownItem& item : kKnownItems) {
        const QString name = QString::fromLatin1(item.name);
        if (subItems.contains(name)) {
            order << name;
        }
    }
    for (auto it = subItems.cbegin(); it != subItems.cend(); ++it) {
        if (!Find(it.key())) {
            order << it.key();
        }
    }
    return order;
}

// Only Column entries carry a caption. Other parts and unknown names give an empty string, and
// paintDevice then draws the value muted, with no caption.
QString SkinRowDelegate::ColumnLabel(const QString& name) {
    const KnownItem* item = Find(name);
    return item ? QString::fromUtf8(item->label) : QString();
}

// Matches exact state texts only. Any other text, including an empty one, yields an invalid colour
// and is drawn plain, without a pill.
QColor SkinRowDelegate::StateColor(const QString& state) {
    if (state == QStringLiteral("联机") || state == QStringLiteral("发现设备")) {
        return QColor(0x2E, 0x9E, 0x5B);
    }
    if (state == QStringLiteral("断开")) {
        return QColor(0x8C, 0x96, 0xA3);
    }
    if (state == QStringLiteral("未注册")) {
        return QColor(0xE0, 0x7B, 0x1F);
    }
    return {};
}

QSize SkinRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // A positive RowHeightRole from the model wins; a missing or zero value falls through to the
    // checks below.
    const int fromModel = index.data(RowHeightRole).toInt();
    if (fromModel > 0) {
        return QSize(kMinWidth, fromModel);
    }
    if (index.data(TemplateRole).toString() == kTitleTemplate) {
        return QSize(kMinWidth, kTitleRowHeight);
    }
    // Two text lines, the line gap and 6 px of margin, but never less than kDeviceRowHeight. With
    // a 20 px font, 2*20+2+6 = 48 is used instead of 44.
    const QFontMetrics metrics(option.font);
    return QSize(kMinWidth, std::max(kDeviceRowHeight, 2 * metrics.height() + kLineGap + 6));
}

void SkinRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The sub-items are the content; the row text only serves lookups.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QVariantMap subItems = index.data(SubItemsRole).toMap();
    // save and restore keep the fonts, pens, brushes and hints set below from reaching the view's
    // later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (index.data(TemplateRole).toString() == kTitleTemplate) {
        paintTitle(painter, opt, subItems);
    } else {
        paintDevice(painter, opt, subItems);
    }
    painter->restore();
}

void SkinRowDelegate::paintTitle(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QVariantMap& subItems) const {
    // The band is the base colour tinted 8% toward the accent, with a 1 px rule tinted 30% along
    // its bottom edge.
    const QRect rect = option.rect;
    const QColor base = option.palette.color(QPalette::Base);
    painter->fillRect(rect, Mix(base, kAccent, 0.08));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), Mix(base, kAccent, 0.3));
    const QString text = subItems.value(QStringLiteral("item.text")).toString();
    // Without item.text, only the band and its rule are drawn; the accent bar is left out too.
    if (text.isEmpty()) {
        return;
    }
    painter->fillRect(QRect(rect.left(), rect.top() + 6, 3, rect.height() - 12), kAccent);
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(Mix(option.palette.color(QPalette::Text), kAccent, 0.7));
    const QRect textRect = rect.adjusted(kPadding + 4, 0, -kPadding, 0);
    const QString shown = QFontMetrics(bold).elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void SkinRowDelegate::paintDevice(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QVariantMap& subItems) const {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style (and the skin's item rules) draws the selection and hover background, across
    // the whole row since the card has no separate text cell.
    QStyleOptionViewItem panel = option;
    panel.showDecorationSelected = true;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const QPalette::ColorGroup group = GroupOf(option);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor back =
        option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // Secondary text sits 45% of the way from the text colour to the background. Both colours
    // follow selection, so the muted colour does too.
    const QColor muted = Mix(text, back, 0.45);

    QString title;
    QStringList codes;
    QString state;
    QStringList columns;
    QString logo;
    bool hasLogo = false;
    // Sorts the sub-items into parts in drawing order. A Title whose slot is already taken becomes
    // a code, and an empty first title leaves the slot free for the next one.
    for (const QString& name : DrawOrder(subItems)) {
        const QString value = subItems.value(name).toString();
        switch (PartOf(name)) {
            case Part::Logo:
                hasLogo = true;
                logo = value;
                break;
            case Part::Title:
                if (title.isEmpty()) {
                    title = value;
                } else {
                    codes << value;
                }
                break;
            case Part::Code:
                codes << value;
                break;
            case Part::State:
                state = value;
                break;
            case Part::Column:
                columns << name;
                break;
        }
    }

    const QRect rect = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    int left = rect.left();
    if (hasLogo) {
        // The badge is centred vertically on the row, one pixel low, and the text starts kGap to
        // its right.
        const QRect badge(rect.left(), rect.center().y() - kBadge / 2 + 1, kBadge, kBadge);
        PaintLogo(painter, badge, logo);
        left = badge.right() + 1 + kGap;
    }

    const QFontMetrics metrics(option.font);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    // Both lines use the taller of the normal and bold heights, and the two lines plus their gap
    // are centred in the row.
    const int lineHeight = std::max(metrics.height(), boldMetrics.height());
    const int top = option.rect.top() + (option.rect.height() - 2 * lineHeight - kLineGap) / 2;
    const QRect line1(left, top, rect.right() - left + 1, lineHeight);
    const QRect line2(left, top + lineHeight + kLineGap, line1.width(), lineHeight);

    // First line: the state on the right, the title and the code on the left.
    int right = line1.right();
    if (!state.isEmpty()) {
        painter->setFont(option.font);
        const QColor colour = StateColor(state);
        // Coloured states get 14 px of pill padding; plain states take only their text width.
        // Either way the state is right-aligned.
        const int width = metrics.horizontalAdvance(state) + (colour.isValid() ? 14 : 0);
        const QRect pill(right - width + 1, line1.top() + 1, width, lineHeight - 2);
        if (colour.isValid()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Mix(colour, Qt::white, 0.84));
            painter->drawRoundedRect(QRectF(pill), pill.height() / 2.0, pill.height() / 2.0);
            painter->setPen(colour.darker(125));
        } else {
            painter->setPen(text);
        }
        painter->drawText(pill, Qt::AlignCenter, state);
        right = pill.left() - kGap;
    }
    int x = line1.left();
    // The title is skipped when the pill leaves no room; otherwise it is elided to fit the space
    // left of the pill.
    if (!title.isEmpty() && right > x) {
        painter->setFont(bold);
        painter->setPen(text);
        const QString shown = boldMetrics.elidedText(title, Qt::ElideRight, right - x);
        painter->drawText(QRect(x, line1.top(), right - x, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += boldMetrics.horizontalAdvance(shown) + kGap;
    }
    painter->setFont(option.font);
    painter->setPen(muted);
    for (const QString& code : std::as_const(codes)) {
        // Empty codes take no space. Once the pill's edge is reached, the remaining codes are
        // skipped.
        if (code.isEmpty() || right <= x) {
            continue;
        }
        const QString shown = metrics.elidedText(code, Qt::ElideRight, right - x);
        painter->drawText(QRect(x, line1.top(), right - x, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += metrics.horizontalAdvance(shown) + kGap;
    }

    // Second line: labelled columns, each as wide as its usual widest value.
    x = line2.left();
    for (const QString& name : std::as_const(columns)) {
        if (x >= line2.right()) {
            break;
        }
        const QString label = ColumnLabel(name);
        const QString value = subItems.value(name).toString();
        const KnownItem* known = Find(name);
        const int sample = known ? metrics.horizontalAdvance(QString::fromUtf8(known->sample)) : 0;
        if (!label.isEmpty()) {
            painter->setPen(muted);
            painter->drawText(QRect(x, line2.top(), line2.right() - x + 1, lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, label);
            x += metrics.horizontalAdvance(label) + kLabelGap;
        }
        const int room = line2.right() - x + 1;
        // A caption that fills the line leaves no room for its value, and drawing stops there.
        if (room <= 0) {
            break;
        }
        painter->setPen(label.isEmpty() ? muted : text);
        const QString shown = metrics.elidedText(value, Qt::ElideRight, room);
        painter->drawText(QRect(x, line2.top(), room, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          shown);
        // Each column takes at least its sample's width, so columns line up across rows: an
        // item.addr value of 5 still reserves the width of "99" before the next caption.
        x += std::max(sample, metrics.horizontalAdvance(shown)) + kColumnGap;
    }
}

}  // namespace station::devices::ui
