/*
 * Shows the program name in a large bold centred line above the version, with an OK button that
 * closes the dialog.
 */
#include "app/ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/CommandLine.h"
#include "common/ui/Skin.h"

namespace station::ui {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent),
      m_panel1(new QLabel(QStringLiteral("运输车记数系统"), this)),
      m_panel2(new QLabel(this)) {
    // Object names let style sheets address these widgets as #TfmAbout, #Panel1 and #Panel2.
    setObjectName(QStringLiteral("TfmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    QFont titleFont = m_panel1->font();
    // The title is twice the label's default point size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2);
    titleFont.setBold(true);
    m_panel1->setFont(titleFont);
    m_panel1->setAlignment(Qt::AlignCenter);
    m_panel2->setAlignment(Qt::AlignCenter);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel1);
    layout->addWidget(m_panel2);
    layout->addWidget(buttons);
    // The dialog takes its content's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_panel1),
                            static_cast<QWidget*>(m_panel2)}) {
        SetSkinElement(widget, QStringLiteral("changeskin"));
    }
}

void AboutDialog::showEvent(QShowEvent* event) {
    // The version text is set again on each show.
    m_panel2->setText(QStringLiteral("版本: ") + VersionText());
    QDialog::showEvent(event);
}

}  // namespace station::ui
