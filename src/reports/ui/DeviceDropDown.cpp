#include "reports/ui/DeviceDropDown.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>

namespace station::reports::ui {

namespace {

// QLineEdit keeps this many pixels between its contents rectangle and the text.
constexpr int kTextMargin = 2;

// The box's edit field: while it has no focus, a text too long for it is drawn from its start
// and cut at the right, instead of scrolled to the end where typing left the cursor.
class DeviceNameEdit : public QLineEdit {
public:
    explicit DeviceNameEdit(QWidget* parent) : QLineEdit(parent) {
        connect(this, &QLineEdit::textChanged, this, [this] {
            if (!hasFocus()) {
                home(false);
            }
        });
    }

    QString shownText() const {
        if (hasFocus()) {
            return text();
        }
        return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString shown = shownText();
        if (shown == text()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QStyleOptionFrame option;
        initStyleOption(&option);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        home(false);
    }

private:
    QRect textRect() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()
            ->subElementRect(QStyle::SE_LineEditContents, &option, this)
            .marginsRemoved(textMargins())
            .adjusted(kTextMargin, 0, -kTextMargin, 0);
    }
};

}  // namespace

DeviceDropDown::DeviceDropDown(QWidget* parent) : QComboBox(parent) {
    setLineEdit(new DeviceNameEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setToolTip(text); });
}

QString DeviceDropDown::shownText() const {
    return static_cast<const DeviceNameEdit*>(lineEdit())->shownText();
}

void DeviceDropDown::showPopup() {
    emit aboutToDropDown();
    // The list is at least as wide as its widest entry, with room for its scroll bar.
    QAbstractItemView* list = view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems()) {
        width += list->verticalScrollBar()->sizeHint().width();
    }
    list->setMinimumWidth(width);
    QComboBox::showPopup();
}

}  // namespace station::reports::ui
