/*
 * Provides the "read records" button and carries out its command. The command checks the selected
 * terminal, then either pulls records in the foreground behind a modal progress dialog, or starts
 * a background TUdpcThr and waits for its first answer. Both paths use hooks() for their
 * callbacks: the device list is the context, and the seen callback looks the entry up by machine
 * on every call. m_busy refuses a second click while either nested event loop runs. After the
 * background wait, the entry is looked up again by machine, since the list may have changed.
 */
#include "link/ui/RecordPullCommand.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "devices/NetDeviceList.h"
#include "link/TUdpcThr.h"

namespace station::link::ui {

namespace {
const QString kCaption = QStringLiteral("读取记录");

QString ProgressText(int count) {
    return QStringLiteral("正在读取记录，已读取 %1 条…").arg(count);
}
}  // namespace

RecordPullCommand::RecordPullCommand(RecordPullServices services, QWidget* dialogParent,
                                     QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_dialogParent(dialogParent) {}

RecordPullCommand::~RecordPullCommand() = default;

QPushButton* RecordPullCommand::makeButton() {
    auto* button = new QPushButton(kCaption);
    button->setObjectName(QStringLiteral("btCapture"));
    station::ui::SetSkinElement(button, QStringLiteral("button"));
    connect(button, &QPushButton::clicked, this, &RecordPullCommand::btCaptureClick);
    return button;
}

PullHooks RecordPullCommand::hooks(const QString& machine) {
    PullHooks hooks;
    // The list owns the readers and stops them before it goes, so what they hand over never
    // reaches an object that is gone.
    hooks.context = &m_services.list;
    hooks.recordNotice = m_services.recordNotice;
    hooks.newCard = m_services.newCard;
    // The entry is looked up again on every call: it may have left the list meanwhile.
    hooks.seen = [list = &m_services.list, clock = &m_services.clock, machine](bool heard) {
        devices::THDInfo* entry = list->find(machine);
        if (!entry) {
            return;
        }
        if (heard) {
            entry->lastSeen = clock->now();
            entry->online = true;
        } else {
            entry->online = false;
        }
    };
    return hooks;
}

void RecordPullCommand::btCaptureClick() {
    // Both paths run a nested event loop, so a click can arrive again while m_busy is set.
    if (m_busy) {
        return;  // one pull or reader start at a time
    }
    const int row = m_services.selectedRow ? m_services.selectedRow() : -1;
    // Without a selection callback the row is -1, and rows below 1 give no entry.
    devices::THDInfo* entry = row >= 1 ? m_services.list.entryAtRow(row) : nullptr;
    Prompter& prompter = m_services.prompter;
    if (!entry) {
        MessageBoxAuto(prompter, QStringLiteral("请先选择设备!"), 0);
        return;
    }
    if (entry->name.isEmpty()) {
        // Registration runs only when the operator confirms and a callback is set; no pull starts
        // either way.
        if (MessageBoxAuto(prompter, QStringLiteral("此设备未登记需先注册此设备！确认吗?"), 0) ==
                mb::kIdYes &&
            m_services.registerTerminal) {
            m_services.registerTerminal(entry->machine, entry->ipAddr);
        }
        return;
    }
    if (entry->ipAddr.isEmpty()) {
        MessageBoxAuto(prompter, QStringLiteral("设备未连接!"), 0);
        return;
    }
    if (entry->downloading) {
        if (MessageBoxAuto(prompter, QStringLiteral("正在读取记录，是否停止读取?"), 0) ==
            mb::kIdYes) {
            // The reader is stopped first, then the entry is marked not downloading and offline,
            // and its row is redrawn.
            m_services.list.StopEntryReader(*entry);
            entry->downloading = false;
            entry->online = false;
            m_services.list.DrawNetRow(*entry, QStringLiteral("断开"));
        }
        return;
    }
    const int choice =
        prompter.showMessage({kCaption, QStringLiteral("直接读取记录还是放入后台读取?"),
                              mb::kYesNoCancel | mb::kIconQuestion});
    // Cancel does nothing.
    if (choice == mb::kIdYes) {
        PullRecords(*entry);
    } else if (choice == mb::kIdNo) {
        startBackgroundReader(*entry);
    }
}

void RecordPullCommand::PullRecords(const devices::THDInfo& entry) {
    // The address is copied, so the messages after the loop need not read the entry again.
    const QString address = entry.ipAddr;
    ForegroundPull pull(m_services.environment(), entry.machine, address, hooks(entry.machine),
                        m_services.timings);
    // A range of 0 to 0 makes the dialog a busy indicator without a percentage.
    QProgressDialog dialog(ProgressText(0), QStringLiteral("停止"), 0, 0, m_dialogParent);
    dialog.setObjectName(QStringLiteral("fmPullProgress"));
    dialog.setWindowTitle(kCaption);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // The dialog stays up until it is hidden below, not when a value is reached.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    connect(&pull, &ForegroundPull::progress, &dialog,
            [&dialog](int count) { dialog.setLabelText(ProgressText(count)); });
    // Cancel only asks the pull to stop. The loop ends on finished, so the result always comes
    // from the pull itself.
    connect(&dialog, &QProgressDialog::canceled, &pull, [&pull, &dialog] {
        dialog.setLabelText(QStringLiteral("正在停止…"));
        pull.cancel();
    });
    PullResult result;
    QEventLoop loop;
    connect(&pull, &ForegroundPull::finished, &loop, [&result, &loop](const PullResult& done) {
        result = done;
        loop.quit();
    });
    m_busy = true;
    m_progress = &dialog;
    pull.start();
    dialog.show();
    emit pullStarted();
    // The window keeps painting; the modal dialog keeps the operator from other commands.
    loop.exec();
    m_progress = nullptr;
    dialog.hide();
    m_busy = false;

    // An error is shown alone. Otherwise a time-out comes before the count: a pull that timed out
    // after 12 records shows the time-out, then "共读取 12 条数据!".
    if (!result.error.isEmpty()) {
        m_services.prompter.showError(result.error);
        return;
    }
    if (result.timedOut) {
        MessageBoxAuto(m_services.prompter,
                       QStringLiteral("读取 ") + address + QStringLiteral(" 超时!"), 0);
    }
    MessageBoxAuto(m_services.prompter, QStringLiteral("共读取 %1 条数据!").arg(result.count), 0);
}

void RecordPullCommand::startBackgroundReader(devices::THDInfo& entry) {
    devices::NetDeviceList& list = m_services.list;
    // Any earlier reader of this entry is stopped before a new one takes its place.
    list.StopEntryReader(entry);
    const QString machine = entry.machine;
    // The reader keeps its callback after this wait; it holds nothing of this frame.
    auto answered = std::make_shared<std::optional<bool>>();
    QEventLoop loop;
    // The QPointer becomes null when the loop is destroyed, so a first answer arriving after this
    // function returns touches nothing.
    QPointer<QEventLoop> waiting(&loop);
    auto* reader = new TUdpcThr(
        m_services.environment(), machine, entry.ipAddr, hooks(machine),
        [answered, waiting](bool firstAnswered) {
            *answered = firstAnswered;
            if (waiting) {
                waiting->quit();
            }
        },
        m_services.timings);
    // The reader is set before start, so a StopEntryReader during the wait finds this reader.
    entry.reader = reader;
    // The reader may be stopped meanwhile (its entry removed); its end ends the wait too.
    connect(reader, &QThread::finished, &loop, &QEventLoop::quit);
    list.DrawNetRow(entry, QStringLiteral("尝试连接"));
    m_busy = true;
    reader->start();
    // A quit() before exec() would not end the loop, so an answer already given skips the wait.
    if (!answered->has_value()) {
        // Painting goes on; clicks and keys wait until the first answer or its time-out.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_busy = false;
    devices::THDInfo* still = list.find(machine);
    if (!still || still->reader != reader) {
        return;  // the entry or its reader went while waiting
    }
    // A reader that finished without calling back counts as not answered.
    if (answered->value_or(false)) {
        still->downloading = true;
        still->lastSeen = m_services.clock.now();
        list.DrawNetRow(*still, QStringLiteral("连接正常"));
    } else {
        list.DrawNetRow(*still, QStringLiteral("读取超时"));
        list.StopEntryReader(*still);
    }
}

}  // namespace station::link::ui
