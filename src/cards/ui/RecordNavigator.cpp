/*
 * Builds a horizontal strip of record buttons from the kButtons table. The table's order must
 * match the Button enum, because a button's index is both its table entry and the value it emits.
 * A click is only reported as clicked(Button). setStatus enables or disables each button from a
 * Status snapshot supplied by the caller. A button shows its glyph as text when the table gives
 * one, and a standard style icon otherwise.
 */
#include "cards/ui/RecordNavigator.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include "common/ui/Skin.h"

namespace station::cards::ui {

namespace {

// One entry per button: object name, tooltip text, style icon and text glyph.
struct ButtonInfo {
    const char* name;
    const char* hint;
    QStyle::StandardPixmap icon;  // used when `glyph` is empty
    const char* glyph;
};

// Indexed by the Button enum's value, so entries stay in enum order. Entries with a glyph carry
// SP_CustomBase, which is never used because the glyph wins.
const ButtonInfo kButtons[RecordNavigator::kButtonCount] = {
    {"nbFirst", "首条记录", QStyle::SP_MediaSkipBackward, ""},
    {"nbPrior", "上一条记录", QStyle::SP_ArrowLeft, ""},
    {"nbNext", "下一条记录", QStyle::SP_ArrowRight, ""},
    {"nbLast", "最后一条记录", QStyle::SP_MediaSkipForward, ""},
    {"nbInsert", "添加记录", QStyle::SP_CustomBase, "+"},
    {"nbDelete", "删除记录", QStyle::SP_CustomBase, "−"},
    {"nbEdit", "编辑记录", QStyle::SP_CustomBase, "▲"},
    {"nbPost", "保存记录", QStyle::SP_DialogApplyButton, ""},
    {"nbCancel", "取消保存", QStyle::SP_DialogCancelButton, ""},
    {"nbRefresh", "刷新记录", QStyle::SP_BrowserReload, ""},
};

}  // namespace

RecordNavigator::RecordNavigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DBNavigator1"));
    station::ui::SetSkinElement(this, QStringLiteral("btn.find"));
    auto* layout = new QHBoxLayout(this);
    // Zero margins and spacing pack the buttons edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonInfo& info = kButtons[i];
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(info.name));
        button->setToolTip(QString::fromUtf8(info.hint));
        button->setFocusPolicy(Qt::NoFocus);  // the grid keeps the focus, as with a navigator
        // Only the first byte is checked: an empty glyph string selects the style icon.
        if (*info.glyph != '\0') {
            button->setText(QString::fromUtf8(info.glyph));
        } else {
            button->setIcon(style()->standardIcon(info.icon));
        }
        station::ui::SetSkinElement(button, QStringLiteral("btn.find"));
        // The loop index is captured by value and cast back to Button, so the signal carries the
        // pressed button.
        connect(button, &QPushButton::clicked, this,
                [this, i] { emit clicked(static_cast<Button>(i)); });
        layout->addWidget(button);
        // m_buttons is filled in enum order, which button() relies on when it indexes by the enum
        // value.
        m_buttons << button;
    }
}

void RecordNavigator::setStatus(const Status& s) {
    // First and Prior share canMovePrior, and Next and Last share canMoveNext. Every button is
    // disabled while Status.open is false.
    button(Button::First)->setEnabled(s.open && s.canMovePrior);
    button(Button::Prior)->setEnabled(s.open && s.canMovePrior);
    button(Button::Next)->setEnabled(s.open && s.canMoveNext);
    button(Button::Last)->setEnabled(s.open && s.canMoveNext);
    button(Button::Insert)->setEnabled(s.open);
    button(Button::Delete)->setEnabled(s.open && s.hasRecord);
    // Edit is offered only when not modifying, and Post and Cancel only when modifying, so exactly
    // one of the two groups is enabled while open.
    button(Button::Edit)->setEnabled(s.open && !s.modifying);
    button(Button::Post)->setEnabled(s.open && s.modifying);
    button(Button::Cancel)->setEnabled(s.open && s.modifying);
    button(Button::Refresh)->setEnabled(s.open);
}

}  // namespace station::cards::ui
