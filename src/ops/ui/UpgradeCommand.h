#pragma once

#include <QObject>
#include <functional>

class QAction;

namespace station::devices::ui {
class NetPage;
}
namespace station::ops {
class TerminalUpgrade;
}

namespace station::ops::ui {

class HDUpdateDialog;

// The item 升级设备软件 (muUpgrade) of the network page's "更多..." menu: reads the selected
// terminal's version, proposes the package in the upgrade dialog and runs the attempt from its
// 升级 button. Lives on the main thread as a child of the page.
class UpgradeCommand : public QObject {
    Q_OBJECT
public:
    // Shows the dialog modally and gives its result; tests fill and click it instead.
    using DialogRunner = std::function<int(HDUpdateDialog&)>;

    UpgradeCommand(devices::ui::NetPage& page, TerminalUpgrade& upgrade);

    HDUpdateDialog* dialog() const { return m_dialog; }
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

    void muUpgradeClick();
    // False when the attempt was cancelled.
    bool btnUpdateClick();

private:
    devices::ui::NetPage& m_page;
    TerminalUpgrade& m_upgrade;
    QAction* m_muUpgrade;
    HDUpdateDialog* m_dialog;
    DialogRunner m_runDialog;
    bool m_running = false;
};

}  // namespace station::ops::ui
