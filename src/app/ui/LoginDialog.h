#pragma once

#include <QDialog>

#include "app/LoginGate.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace station::ui {

// "数据保护密码": asks for the database password. Serves the start-up gate and the password
// change; what was typed stays in the edit between uses.
class LoginDialog : public QDialog, public PasswordPrompt {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);

    std::optional<QString> askPassword(const QString& engineText) override;

    QString password() const;
    QLineEdit* passwordEdit() const { return m_edtPass; }

private:
    QLabel* m_panel1;
    QLineEdit* m_edtPass;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

}  // namespace station::ui
