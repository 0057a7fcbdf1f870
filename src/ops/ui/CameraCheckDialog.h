#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "ops/CameraCheck.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace station {
class Prompter;
}
namespace station::link {
class CommandExchange;
}

namespace station::ops {
class TelnetConsole;
struct ConsoleBlock;
}  // namespace station::ops

namespace station::ops::ui {

// "抓拍相机检测和配置" (Tfmcamcheck): the camera check of the terminal selected in the network
// list, with the terminal's telnet console in its output area. Created once; everything in it,
// the camera list and an open console included, lasts until the program ends.
class CameraCheckDialog : public QDialog {
    Q_OBJECT
public:
    // The password dialog of the start-up; nothing when cancelled.
    using PasswordAsker = std::function<std::optional<QString>()>;
    // Shows the dialog modally; tests show it and return instead.
    using DialogRunner = std::function<int(CameraCheckDialog&)>;

    CameraCheckDialog(link::CommandExchange& exchange, const ConsoleAccess& access,
                      Prompter& prompter, PasswordAsker askPassword,
                      std::function<void(const QUrl&)> openBrowser, QWidget* parent = nullptr);
    ~CameraCheckDialog() override;

    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    CameraCheck& check() { return m_check; }
    QString terminalAddress() const { return m_terminalIp; }

    // How much of the console's output the output area keeps: the newest characters.
    static constexpr int kConsoleKeep = 256 * 1024;

    // The "检测相机并访问" item: the selected terminal becomes the dialog's terminal; a console
    // still open on another terminal is closed.
    void muCheckCamClick();

    void FormShow();
    void btnReadSetClick();
    void btnCheckClick();
    void btnOkClick();
    void btnCamByBoardClick(int slot);
    void btnTelnetClick();
    void btnTestClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void IdTelnet1DataAvailable(const ConsoleBlock& block);
    void IdTelnet1StateChanged(bool open);
    // Shows what the console received since the last turn of the event loop in one edit.
    void showConsoleOutput();
    void dropConsoleOutput();
    void mmo1MouseUp();
    void appendLine(const QString& line);
    // Adds the cameras the list has and the drop-downs not yet.
    void syncCameraEntries();
    CameraSlotInput slotInput(int slot) const;
    void tell(const std::optional<Notice>& notice);

    link::CommandExchange& m_exchange;
    Prompter& m_prompter;
    PasswordAsker m_askPassword;
    CameraCheck m_check;
    TelnetConsole* m_console;
    DialogRunner m_runDialog;
    QString m_terminalIp;
    QString m_consoleText;   // received, not yet shown
    int m_consoleErase = 0;  // characters to erase from the shown text before it
    QTimer* m_consoleTimer;
    int m_entriesShown = 0;      // camera rows already in the drop-downs
    int m_picked[2] = {-1, -1};  // per slot: the entry the operator picked; -1: typed or read

    QGroupBox* m_grpOption;
    QComboBox* m_cbbCam[2];
    QCheckBox* m_chkDisCam[2];
    QTreeWidget* m_lvCam;
    QPlainTextEdit* m_mmo1;
    QPushButton* m_btnCheck;
    QPushButton* m_btnReadSet;
    QPushButton* m_btnOk;
    QPushButton* m_btnTelnet;
    QPushButton* m_btnTest;
    QPushButton* m_btnCancel;
};

}  // namespace station::ops::ui
