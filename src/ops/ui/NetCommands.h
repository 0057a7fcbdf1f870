#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "ops/Notice.h"

class QAction;
class QPushButton;

namespace station {
class Clock;
class Prompter;
}  // namespace station
namespace station::devices::ui {
class NetPage;
}

namespace station::ops {
class CardTransfer;
class TerminalCommands;
}  // namespace station::ops

namespace station::ops::ui {

class RereadRangeDialog;

// The network page's commands to the selected terminal: the buttons 设置IP, 传送设置, 传送卡片 and
// 读取设置, and the items 获取设备信息, 同步电脑时间到设备 and 重新读取设备数据 of the "更多..."
// menu. Each handler runs one core command and tells its outcome; while one runs, a second is not
// started. Lives on the main thread as a child of the page.
class NetCommands : public QObject {
    Q_OBJECT
public:
    // Runs the range dialog and gives its result; tests fill and accept it instead.
    using DialogRunner = std::function<int(RereadRangeDialog&)>;

    NetCommands(devices::ui::NetPage& page, TerminalCommands& commands, CardTransfer& cards,
                Prompter& prompter, const Clock& clock);
    ~NetCommands() override;

    RereadRangeDialog* rangeDialog() const { return m_rangeDialog; }
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    bool running() const { return m_running; }

    void btnSendConfigClick();
    void btnSendCardClick();
    void btGetInfoClick();
    void muGetInfoClick();
    void muSyncTimeClick();
    void muRereadClick();
    void btnChangeIPClick();

private:
    // Runs one command unless another is running; a database error ends it in the error box.
    void run(const std::function<std::optional<Notice>()>& command);
    void tell(const std::optional<Notice>& notice);
    std::optional<Notice> sendCards();
    QPushButton* addButton(const QString& name, const QString& text);

    devices::ui::NetPage& m_page;
    TerminalCommands& m_commands;
    CardTransfer& m_cards;
    Prompter& m_prompter;
    RereadRangeDialog* m_rangeDialog;
    DialogRunner m_runDialog;
    bool m_running = false;
};

}  // namespace station::ops::ui
