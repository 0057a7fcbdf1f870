#pragma once

#include <QDialog>
#include <QList>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;

namespace station::ops::ui {

// TfmHDUpdate: the package and the add-on modules of a terminal upgrade. Created once and
// reused, so the choices persist between showings. The 升级 button runs the attempt (through
// the handler set with setUpdateHandler, which tells whether it ran to its end) while the dialog
// stays up, then closes it with the OK result, or the Cancel result when it was cancelled; 取消
// closes it with the Cancel result. While an attempt runs, 取消, Escape and closing the dialog
// ask it to stop (the handler set with setCancelHandler) and the dialog closes once it has.
class HDUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit HDUpdateDialog(QWidget* parent = nullptr);

    QString packageName() const;
    void setPackageName(const QString& name);
    // The ticked add-on items, by their place in the list.
    QList<int> tickedAddOns() const;
    void setStatusText(const QString& text);
    QString statusText() const;

    void setUpdateHandler(std::function<bool()> handler) { m_onUpdate = std::move(handler); }
    void setCancelHandler(std::function<void()> handler) { m_onCancel = std::move(handler); }
    void btnUpdateClick();
    // While an attempt runs: asks it to stop instead.
    void reject() override;

private:
    QGroupBox* m_grp1;
    QLabel* m_lbAppName;
    QComboBox* m_cbbAppName;
    QLabel* m_lblAppendApp;
    QListWidget* m_lstAppendApp;
    QPushButton* m_btnUpdate;
    QPushButton* m_btnCancel;
    QStatusBar* m_statusBar1;
    std::function<bool()> m_onUpdate;
    std::function<void()> m_onCancel;
    bool m_running = false;
};

}  // namespace station::ops::ui
