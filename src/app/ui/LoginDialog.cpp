/*
 * Builds a modal password dialog. Its askPassword, the PasswordPrompt entry point, gives back the
 * typed text, or nothing when the dialog is cancelled. Nothing here clears the edit, so a later
 * call still shows what was typed before unless the caller empties it first.
 */
#include "app/ui/LoginDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/Skin.h"

namespace station::ui {

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent),
      m_panel1(new QLabel(QStringLiteral("请输入密码："), this)),
      m_edtPass(new QLineEdit(this)),
      m_btnOk(new QPushButton(QStringLiteral("确定"), this)),
      m_btnCancel(new QPushButton(QStringLiteral("取消"), this)) {
    setObjectName(QStringLiteral("TfmLogin"));
    setWindowTitle(QStringLiteral("数据保护密码"));
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_edtPass->setObjectName(QStringLiteral("edtPass"));
    m_edtPass->setEchoMode(QLineEdit::Password);
    m_edtPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setDefault(true);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel1);
    layout->addWidget(m_edtPass);
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog take its layout's size hint and keeps the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_panel1),
                            static_cast<QWidget*>(m_edtPass), static_cast<QWidget*>(m_btnOk),
                            static_cast<QWidget*>(m_btnCancel)}) {
        SetSkinElement(widget, QStringLiteral("changeskin"));
    }
}

// The engine text only becomes the edit's tooltip. exec blocks until OK (accept) or Cancel or
// close (reject). Only acceptance returns the text, and that text may be empty.
std::optional<QString> LoginDialog::askPassword(const QString& engineText) {
    m_edtPass->setToolTip(engineText);
    m_edtPass->setFocus();
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return password();
}

QString LoginDialog::password() const {
    return m_edtPass->text();
}

}  // namespace station::ui
