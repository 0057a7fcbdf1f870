#pragma once

#include <QDialog>

#include "usb/DiskExport.h"

class QCheckBox;
class QSpinBox;

namespace station::usb::ui {

// TfmExportSet: the options of an export to the disk. Made once and kept, so the operator's
// choices last until the program ends (they are not saved).
class ExportSetDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportSetDialog(QWidget* parent = nullptr);
    ExportOptions options() const;

private:
    QCheckBox* m_chkCheckUDisk = nullptr;
    QCheckBox* m_chkParam = nullptr;
    QCheckBox* m_chkCard = nullptr;
    QCheckBox* m_chkMaxDays = nullptr;
    QSpinBox* m_etFromMax = nullptr;
    QCheckBox* m_chkMinDays = nullptr;
    QSpinBox* m_etFromMin = nullptr;
};

}  // namespace station::usb::ui
