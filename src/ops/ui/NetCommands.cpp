/*
 * Wires the network page's command buttons and menu items to the terminal commands. Every click
 * goes through run, which refuses to start while another command is still inside it, turns a
 * database error into an error box, and otherwise hands the command's optional notice to
 * ShowNotice. The reread item first lets the commands refuse the target, then shows the shared
 * range dialog through the replaceable runner. The IP item asks for text first. Card sending
 * drives CardTransfer in the order start, sendNext until atEnd, then finish, under a progress
 * dialog whose cancel reaches the transfer.
 */
#include "ops/ui/NetCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "db/DbError.h"
#include "devices/ui/NetPage.h"
#include "ops/CardTransfer.h"
#include "ops/TerminalCommands.h"
#include "ops/ui/RereadRangeDialog.h"

namespace station::ops::ui {

// The object is a child of the page, so the page's destruction deletes it. The range dialog is
// parented to the page and built only once, here, so it is reused by every reread.
NetCommands::NetCommands(devices::ui::NetPage& page, TerminalCommands& commands,
                         CardTransfer& cards, Prompter& prompter, const Clock& clock)
    : QObject(&page),
      m_page(page),
      m_commands(commands),
      m_cards(cards),
      m_prompter(prompter),
      m_rangeDialog(new RereadRangeDialog(clock, &page)),
      m_runDialog([](RereadRangeDialog& dialog) { return dialog.exec(); }) {
    // addButton gives each button to the page. The connections use this object as context, so they
    // end when it is destroyed.
    connect(addButton(QStringLiteral("btnChangeIP"), QStringLiteral("设置IP")),
            &QPushButton::clicked, this, &NetCommands::btnChangeIPClick);
    connect(addButton(QStringLiteral("btnSendConfig"), QStringLiteral("传送设置")),
            &QPushButton::clicked, this, &NetCommands::btnSendConfigClick);
    connect(addButton(QStringLiteral("btnSendCard"), QStringLiteral("传送卡片")),
            &QPushButton::clicked, this, &NetCommands::btnSendCardClick);
    connect(addButton(QStringLiteral("btGetInfo"), QStringLiteral("读取设置")),
            &QPushButton::clicked, this, &NetCommands::btGetInfoClick);

    // NetVideo looks up an action named muGetInfo to place its own items ahead of it, so this
    // object name must stay as it is.
    QAction* muGetInfo = page.addMenuItem(QStringLiteral("获取设备信息"));
    muGetInfo->setObjectName(QStringLiteral("muGetInfo"));
    connect(muGetInfo, &QAction::triggered, this, &NetCommands::muGetInfoClick);
    QAction* muSyncTime = page.addMenuItem(QStringLiteral("同步电脑时间到设备"));
    muSyncTime->setObjectName(QStringLiteral("muSyncTime"));
    connect(muSyncTime, &QAction::triggered, this, &NetCommands::muSyncTimeClick);
    page.addMenuSeparator();
    QAction* muReread = page.addMenuItem(QStringLiteral("重新读取设备数据"));
    muReread->setObjectName(QStringLiteral("muReread"));
    connect(muReread, &QAction::triggered, this, &NetCommands::muRereadClick);
}

NetCommands::~NetCommands() = default;

QPushButton* NetCommands::addButton(const QString& name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    station::ui::SetSkinElement(button, QStringLiteral("button"));
    m_page.addButton(button);
    return button;
}

void NetCommands::run(const std::function<std::optional<Notice>()>& command) {
    // A modal prompt or processEvents inside a command can deliver another click. That click
    // returns here at once.
    if (m_running) {
        return;
    }
    m_running = true;
    std::optional<Notice> notice;
    try {
        notice = command();
    } catch (const db::DbError& error) {
        // The flag is cleared before the error box, because the box runs its own event loop,
        // during which a click must be able to start a new command.
        m_running = false;
        m_prompter.showError(error.text());
        return;
    }
    m_running = false;
    tell(notice);
}

void NetCommands::tell(const std::optional<Notice>& notice) {
    ShowNotice(m_prompter, notice);
}

void NetCommands::btnSendConfigClick() {
    run([this] { return m_commands.sendConfig(); });
}

void NetCommands::btnSendCardClick() {
    run([this] { return sendCards(); });
}

void NetCommands::btGetInfoClick() {
    run([this] { return m_commands.readSettings(); });
}

void NetCommands::muGetInfoClick() {
    run([this] { return m_commands.readState(); });
}

void NetCommands::muSyncTimeClick() {
    run([this] { return m_commands.syncTime(); });
}

void NetCommands::muRereadClick() {
    // Each outcome of the body is passed to tell unchanged, including nullopt when the operator
    // backs out.
    run([this]() -> std::optional<Notice> {
        // checkDirectTarget gives a notice only when the reread cannot go ahead. That notice is
        // shown, and no dialog opens.
        if (std::optional<Notice> refusal = m_commands.checkDirectTarget()) {
            return refusal;
        }
        // Any result other than Accepted (关闭 or Escape) ends quietly, with nothing to tell.
        if (m_runDialog(*m_rangeDialog) != QDialog::Accepted) {
            return std::nullopt;
        }
        // The range is read after the dialog has closed. The dialog object persists, so its
        // pickers still hold the operator's values.
        return m_commands.reread(m_rangeDialog->rangeStart(), m_rangeDialog->rangeEnd());
    });
}

void NetCommands::btnChangeIPClick() {
    run([this]() -> std::optional<Notice> {
        if (std::optional<Notice> refusal = m_commands.checkSelection()) {
            return refusal;
        }
        const std::optional<QString> input =
            m_prompter.askText(QStringLiteral("设备IP"), QStringLiteral("请输入设备新的IP地址："));
        // A dismissed prompt gives no value. Otherwise the entered text goes to changeAddress
        // exactly as typed.
        if (!input) {
            return std::nullopt;
        }
        return m_commands.changeAddress(*input);
    });
}

// The cards go one by one under an application-modal progress dialog. Its 取消 reaches the
// dialog during a card's wait (the exchange admits input then; modality keeps every other window
// out) and ends that wait at once; no further card goes out, and the count box follows in any
// case.
std::optional<Notice> NetCommands::sendCards() {
    // When start reports false, no progress dialog appears and finish is not called.
    if (!m_cards.start()) {
        return std::nullopt;
    }
    // With zero cards the progress dialog is skipped, but finish still runs.
    if (m_cards.total() > 0) {
        QProgressDialog progress(m_page.window());
        progress.setObjectName(QStringLiteral("dlgSendCardProgress"));
        progress.setWindowTitle(QStringLiteral("传送卡片"));
        progress.setCancelButtonText(QStringLiteral("取消"));
        progress.setWindowModality(Qt::ApplicationModal);
        // With auto close and auto reset off, reaching the maximum neither hides nor resets the
        // dialog, so the final count stays visible until the dialog is destroyed when this block
        // ends.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setMinimumDuration(0);
        progress.setRange(0, m_cards.total());
        connect(&progress, &QProgressDialog::canceled, this, [this] { m_cards.cancel(); });
        progress.setValue(0);
        progress.show();
        // The guard turns input admission off again however the block is left, including by an
        // exception from sendNext.
        m_cards.setWaitAdmitsInput(true);
        const auto restore = qScopeGuard([this] { m_cards.setWaitAdmitsInput(false); });
        while (!m_cards.atEnd()) {
            // The label counts the card about to go. For example, with 3 cards it reads 1/3, 2/3
            // and 3/3, while the value steps 1, 2, 3 after each send.
            progress.setLabelText(
                QStringLiteral("正在传送卡片：%1/%2").arg(m_cards.sent() + 1).arg(m_cards.total()));
            m_cards.sendNext();
            progress.setValue(m_cards.sent());
            // A stop between two waits reaches the dialog here.
            QCoreApplication::processEvents();
        }
    }
    return m_cards.finish();
}

}  // namespace station::ops::ui
