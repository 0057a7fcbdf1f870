#pragma once

#include <QDialog>

#include "devices/DeviceRecord.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace station::devices::ui {

// TfmAdvSet: a terminal's advanced settings (extra shift, automatic card adding, the text of
// its display). Only moves values between a record and its controls; the caller saves.
class AdvSetDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdvSetDialog(QWidget* parent = nullptr);

    void load(const DeviceRecord& record);
    // Writes ShowC3, Class3, DisAddCard and LEDText into `record`, leaving the rest alone.
    void store(DeviceRecord& record) const;

    QCheckBox* showC3Box() const { return m_chkShowC3; }
    QLineEdit* class3Edit() const { return m_etClass3; }
    QCheckBox* disAddCardBox() const { return m_chkDisAddCard; }
    QLineEdit* ledTextEdit() const { return m_dbedtLEDText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_chkShowC3 = nullptr;
    QLineEdit* m_etClass3 = nullptr;
    QCheckBox* m_chkDisAddCard = nullptr;
    QLineEdit* m_dbedtLEDText = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
};

}  // namespace station::devices::ui
