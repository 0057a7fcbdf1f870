/*
 * Builds the advanced-settings dialog for one terminal: two check boxes, a masked night-shift time
 * edit and a length-limited display text edit, with OK accepting and Cancel rejecting. load and
 * store move four record fields to and from the controls and touch nothing else; the caller saves.
 * The dialog and each control carry the skin element changeskin, and each show centres the dialog
 * over its parent's window.
 */
#include "devices/ui/AdvSetDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/Skin.h"
#include "devices/ui/MaskedText.h"

namespace station::devices::ui {

namespace {
constexpr int kLedTextLength = 128;
constexpr int kLedEditWidth = 300;
// Extra width, beyond the text "00:00", for the frame and margins of a time edit.
constexpr int kTimeEditPadding = 28;
}  // namespace

AdvSetDialog::AdvSetDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmAdvSet"));
    setWindowTitle(QStringLiteral("设备高级参数设置"));

    m_chkShowC3 = new QCheckBox(QStringLiteral("启用扩展班次"), this);
    m_chkShowC3->setObjectName(QStringLiteral("chkShowC3"));
    m_chkShowC3->setToolTip(QStringLiteral("扩展设置"));
    m_etClass3 = new QLineEdit(this);
    m_etClass3->setObjectName(QStringLiteral("etClass3"));
    // The mask admits only digits either side of a fixed colon; store reads this edit through
    // MaskedText rather than text().
    m_etClass3->setInputMask(QStringLiteral("99:99"));
    m_etClass3->ensurePolished();  // measured in the skin's font
    // The width fits the five mask characters plus padding, so the layout cannot stretch the edit.
    m_etClass3->setFixedWidth(m_etClass3->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) +
                              kTimeEditPadding);
    m_chkDisAddCard = new QCheckBox(QStringLiteral("禁止自动加卡"), this);
    m_chkDisAddCard->setObjectName(QStringLiteral("chkDisAddCard"));
    m_chkDisAddCard->setToolTip(QStringLiteral("扩展设置"));
    auto* ledLabel = new QLabel(QStringLiteral("显示屏显示内容"), this);
    ledLabel->setObjectName(QStringLiteral("lbLEDText"));
    m_dbedtLEDText = new QLineEdit(this);
    m_dbedtLEDText->setObjectName(QStringLiteral("dbedtLEDText"));
    m_dbedtLEDText->setMaxLength(kLedTextLength);
    m_dbedtLEDText->setMinimumWidth(kLedEditWidth);
    ledLabel->setBuddy(m_dbedtLEDText);

    m_btnOk = new QPushButton(QStringLiteral("确定"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    // OK is the default button, so Enter pressed in an edit accepts the dialog.
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(m_chkShowC3, 0, 0);
    fields->addWidget(m_etClass3, 0, 1, Qt::AlignLeft);
    // Row 0 pairs the check box with its time edit; the later rows span both columns.
    fields->addWidget(m_chkDisAddCard, 1, 0, 1, 2);
    fields->addWidget(ledLabel, 2, 0, 1, 2);
    fields->addWidget(m_dbedtLEDText, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Fixed to its natural size: the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QWidget* control :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_chkShowC3),
          static_cast<QWidget*>(m_etClass3), static_cast<QWidget*>(m_chkDisAddCard),
          static_cast<QWidget*>(ledLabel), static_cast<QWidget*>(m_dbedtLEDText),
          static_cast<QWidget*>(m_btnOk), static_cast<QWidget*>(m_btnCancel)}) {
        station::ui::SetSkinElement(control, QStringLiteral("changeskin"));
    }
}

void AdvSetDialog::load(const DeviceRecord& record) {
    m_chkShowC3->setChecked(record.showC3);
    m_etClass3->setText(record.nightStart);
    m_chkDisAddCard->setChecked(record.disAddCard);
    m_dbedtLEDText->setText(record.ledText);
    // Typing then starts at the first digit of the mask, not behind it.
    m_etClass3->setCursorPosition(0);
    m_dbedtLEDText->setCursorPosition(0);
}

void AdvSetDialog::store(DeviceRecord& record) const {
    record.showC3 = m_chkShowC3->isChecked();
    // This is the same reader ConfigPage uses for the morning and evening times.
    record.nightStart = MaskedText(*m_etClass3);
    record.disAddCard = m_chkDisAddCard->isChecked();
    record.ledText = m_dbedtLEDText->text();
}

void AdvSetDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // Done after the base showEvent, when the frame size is known: a 400×300 window frame at
        // (100,100) has centre (299,249), so a 200×100 dialog goes to (199,199).
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

}  // namespace station::devices::ui
