/*
 * Links the 升级设备软件 menu item to TerminalUpgrade through the shared upgrade dialog. muUpgradeClick
 * asks prepare for a package, then fills, centres and runs the dialog. The dialog's 升级 handler
 * calls btnUpdateClick, which runs the upgrade and streams status text into the dialog. The
 * dialog's cancel handler forwards to the upgrade's cancel.
 */
#include "ops/ui/UpgradeCommand.h"

#include <QAction>
#include <QScopeGuard>

#include "devices/ui/NetPage.h"
#include "ops/TerminalUpgrade.h"
#include "ops/ui/HDUpdateDialog.h"

namespace station::ops::ui {

UpgradeCommand::UpgradeCommand(devices::ui::NetPage& page, TerminalUpgrade& upgrade)
    : QObject(&page),
      m_page(page),
      m_upgrade(upgrade),
      m_muUpgrade(page.addMenuItem(QStringLiteral("升级设备软件"))),
      m_dialog(new HDUpdateDialog(&page)),
      m_runDialog([](HDUpdateDialog& dialog) { return dialog.exec(); }) {
    m_muUpgrade->setObjectName(QStringLiteral("muUpgrade"));
    connect(m_muUpgrade, &QAction::triggered, this, &UpgradeCommand::muUpgradeClick);
    m_dialog->setUpdateHandler([this] { return btnUpdateClick(); });
    m_dialog->setCancelHandler([this] { m_upgrade.cancel(); });
}

void UpgradeCommand::muUpgradeClick() {
    if (m_running) {
        return;
    }
    m_running = true;
    // The guard clears m_running on every return, including the one taken when no package is
    // found.
    const auto done = qScopeGuard([this] { m_running = false; });
    const std::optional<QString> package = m_upgrade.prepare();
    if (!package) {
        return;
    }
    m_dialog->setPackageName(*package);
    m_dialog->setStatusText(QString());
    // Centred on the main window.
    if (QWidget* window = m_page.window(); window && window != m_dialog) {
        m_dialog->adjustSize();
        // adjustSize comes first so that rect reflects the laid-out size before centring.
        m_dialog->move(window->frameGeometry().center() - m_dialog->rect().center());
    }
    m_runDialog(*m_dialog);
}

bool UpgradeCommand::btnUpdateClick() {
    // The dialog's 取消 is served during the transfers; modality keeps other windows' input out.
    m_upgrade.setAdmitsInput(m_dialog->isModal());
    const auto done = qScopeGuard([this] { m_upgrade.setAdmitsInput(false); });
    return m_upgrade.run(m_dialog->packageName(), m_dialog->tickedAddOns(),
                         [this](const QString& text) { m_dialog->setStatusText(text); });
}

}  // namespace station::ops::ui
