#pragma once

#include <QGroupBox>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimeEdit;

namespace station {
class Prompter;
}

namespace station::usb {
class DiskFormatter;
class UsbSession;
}  // namespace station::usb

namespace station::usb::ui {

class DropDownBox;
class ExportSetDialog;

// The page "U盘导出/导入" (gbUdisk): mirrors the session and hands the operator's actions to it.
class UsbPage : public QGroupBox {
    Q_OBJECT
public:
    UsbPage(UsbSession& session, Prompter& prompter, DiskFormatter& formatter,
            QWidget* parent = nullptr);
    ~UsbPage() override;

    ExportSetDialog* exportSetDialog() const { return m_exportSet; }
    // How the options dialog is shown (modal by default); tests set the fields and accept.
    void setDialogRunner(std::function<int(QDialog&)> run) { m_runDialog = std::move(run); }

    void btnImportClick();
    void btnUSBExportClick();

private:
    void showDrives();
    void showDevices();
    void showLastRead();
    void dpLastDateChange();
    void showRunning(bool running);

    UsbSession& m_session;
    Prompter& m_prompter;
    DiskFormatter& m_formatter;
    std::function<int(QDialog&)> m_runDialog;

    DropDownBox* m_cbUDisk = nullptr;
    DropDownBox* m_cbxYTJList = nullptr;
    QDateEdit* m_dpLastDate = nullptr;
    QTimeEdit* m_dpLastTime = nullptr;
    QCheckBox* m_chkReadFromExport = nullptr;
    QComboBox* m_cbbDest = nullptr;
    QPushButton* m_btnImport = nullptr;
    QPushButton* m_btnUSBExport = nullptr;
    QProgressBar* m_progress = nullptr;
    ExportSetDialog* m_exportSet = nullptr;
};

}  // namespace station::usb::ui
