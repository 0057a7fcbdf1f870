#pragma once

#include <QDialog>

class QLabel;

namespace station::ui {

// "关于": the station's name and version.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_panel1;
    QLabel* m_panel2;
};

}  // namespace station::ui
