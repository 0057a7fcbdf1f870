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
// the handler set with setUpdateHandler) while the dialog stays up, then closes it with the OK
// result; 取消 closes it with the Cancel result.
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

    void setUpdateHandler(std::function<void()> handler) { m_onUpdate = std::move(handler); }
    void btnUpdateClick();
    // Not while an attempt runs.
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
    std::function<void()> m_onUpdate;
    bool m_running = false;
};

}  // namespace station::ops::ui
