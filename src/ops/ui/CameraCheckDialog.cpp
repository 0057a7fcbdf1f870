/*
 * A dialog that checks and configures the two camera slots of one terminal and hosts that
 * terminal's telnet console in the same output area. The button handlers hand the work to
 * CameraCheck (read, search, set, board forwarding, swipe) and show its notices through the
 * prompter. Camera rows found so far are added once to both drop-downs and the hidden tree,
 * counted by m_entriesShown. Console blocks collect in m_consoleText and m_consoleErase, and a
 * zero-interval single-shot timer shows them, so a burst of blocks becomes one edit.
 * muCheckCamClick sets the terminal address that the console and board forwarding use, then runs
 * the dialog.
 */
#include "ops/ui/CameraCheckDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "devices/THDInfo.h"
#include "link/CommandExchange.h"
#include "link/Message.h"
#include "ops/TelnetConsole.h"

namespace station::ops::ui {

namespace {

const QString kSwipeCaption = QStringLiteral("模拟刷卡");
const QString kSendCaption = QStringLiteral("发送命令");

QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    station::ui::SetSkinElement(button, QStringLiteral("button"));
    return button;
}

// The output area shows line ends as its own line breaks.
QString Shown(const QString& text) {
    // Removing "\r" makes a "\r\n" line end one line break, not two.
    return QString(text).remove(QLatin1Char('\r'));
}

// The search's output with the password of every "scheme://user:password@" account hidden: the
// camera account is a secret.
QString WithoutPasswords(const QString& text) {
    static const QRegularExpression kAccount(QStringLiteral(R"(([A-Za-z]+://[^:/@\s]*):[^@\s]*@)"));
    return QString(text).replace(kAccount, QStringLiteral("\\1:***@"));
}

}  // namespace

// Members are built in the order they are declared in the class, not the order of this list. The
// default runner shows the dialog modally with exec(); tests swap it through setDialogRunner.
CameraCheckDialog::CameraCheckDialog(link::CommandExchange& exchange, const ConsoleAccess& access,
                                     Prompter& prompter, PasswordAsker askPassword,
                                     std::function<void(const QUrl&)> openBrowser, QWidget* parent)
    : QDialog(parent),
      m_exchange(exchange),
      m_prompter(prompter),
      m_askPassword(std::move(askPassword)),
      m_check({exchange, access, std::move(openBrowser)}),
      m_console(new TelnetConsole(access, this)),
      m_runDialog([](CameraCheckDialog& dialog) { return dialog.exec(); }),
      m_consoleTimer(new QTimer(this)),
      m_grpOption(new QGroupBox(QStringLiteral("设备相机配置"), this)),
      m_lvCam(new QTreeWidget(this)),
      m_mmo1(new QPlainTextEdit(this)),
      m_btnCheck(Button("btnCheck", QStringLiteral("检测相机"), this)),
      m_btnReadSet(Button("btnReadSet", QStringLiteral("读取"), this)),
      m_btnOk(Button("btnOk", QStringLiteral("设置"), this)),
      m_btnTelnet(Button("btnTelnet", QStringLiteral("连接"), this)),
      m_btnTest(Button("btnTest", kSwipeCaption, this)),
      m_btnCancel(Button("btnCancel", QStringLiteral("关闭"), this)) {
    setObjectName(QStringLiteral("Tfmcamcheck"));
    setWindowTitle(QStringLiteral("抓拍相机检测和配置"));
    m_grpOption->setObjectName(QStringLiteral("grpOption"));
    auto* grid = new QGridLayout(m_grpOption);
    const char* labels[2] = {"lblCam1", "lblCam2"};
    const char* combos[2] = {"cbbCam1", "cbbCam2"};
    const char* checks[2] = {"chkDisCam1", "chkDisCam2"};
    const char* boards[2] = {"btnCamByBoard", "btnCamByBoardEx"};
    const QString captions[2] = {QStringLiteral("抓拍相机："), QStringLiteral("附加相机：")};
    // One grid row per slot; the lambdas capture the slot so each signal updates its own entry of
    // m_picked.
    for (int slot = 0; slot < 2; ++slot) {
        auto* label = new QLabel(captions[slot], m_grpOption);
        label->setObjectName(QLatin1String(labels[slot]));
        QComboBox* combo = m_cbbCam[slot] = new QComboBox(m_grpOption);
        combo->setObjectName(QLatin1String(combos[slot]));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMinimumContentsLength(16);
        m_chkDisCam[slot] = new QCheckBox(QStringLiteral("禁用抓拍"), m_grpOption);
        m_chkDisCam[slot]->setObjectName(QLatin1String(checks[slot]));
        QPushButton* board = Button(boards[slot], QStringLiteral("通过主板访问相机"), m_grpOption);
        grid->addWidget(label, slot, 0);
        grid->addWidget(combo, slot, 1);
        grid->addWidget(m_chkDisCam[slot], slot, 2);
        grid->addWidget(board, slot, 3);
        // Picking an entry records its index, and editing the text resets it to -1, so slotInput
        // can tell a pick from typed text.
        connect(combo, &QComboBox::activated, this,
                [this, slot](int index) { m_picked[slot] = index; });
        connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, slot] { m_picked[slot] = -1; });
        // Board buttons pass a 1-based slot; btnCamByBoardClick reads m_cbbCam[slot - 1].
        connect(board, &QPushButton::clicked, this, [this, slot] { btnCamByBoardClick(slot + 1); });
    }

    m_lvCam->setObjectName(QStringLiteral("lvCam"));
    m_lvCam->setHeaderLabels(
        {QStringLiteral("IP"), QStringLiteral("http"), QStringLiteral("rtsp")});
    // The tree stays hidden but is still filled by syncCameraEntries.
    m_lvCam->hide();
    m_mmo1->setObjectName(QStringLiteral("mmo1"));
    m_mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key presses reach the edit itself, while mouse releases reach its viewport, so both are
    // filtered.
    m_mmo1->installEventFilter(this);
    m_mmo1->viewport()->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_btnCheck, m_btnReadSet, m_btnOk, m_btnTelnet, m_btnTest}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grpOption);
    layout->addWidget(m_lvCam);
    layout->addWidget(m_mmo1, 1);
    layout->addLayout(buttons);
    resize(720, 480);

    connect(m_btnCheck, &QPushButton::clicked, this, &CameraCheckDialog::btnCheckClick);
    connect(m_btnReadSet, &QPushButton::clicked, this, &CameraCheckDialog::btnReadSetClick);
    connect(m_btnOk, &QPushButton::clicked, this, &CameraCheckDialog::btnOkClick);
    connect(m_btnTelnet, &QPushButton::clicked, this, &CameraCheckDialog::btnTelnetClick);
    connect(m_btnTest, &QPushButton::clicked, this, &CameraCheckDialog::btnTestClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With interval zero, the timer fires on the next turn of the event loop; restarting it on
    // each block merges the blocks of one turn.
    m_consoleTimer->setSingleShot(true);
    m_consoleTimer->setInterval(0);
    connect(m_consoleTimer, &QTimer::timeout, this, &CameraCheckDialog::showConsoleOutput);
    connect(m_console, &TelnetConsole::received, this, &CameraCheckDialog::IdTelnet1DataAvailable);
    connect(m_console, &TelnetConsole::stateChanged, this,
            &CameraCheckDialog::IdTelnet1StateChanged);
    connect(m_console, &TelnetConsole::failed, this,
            [this](const QString& reason) { m_prompter.showError(reason); });
}

CameraCheckDialog::~CameraCheckDialog() = default;

void CameraCheckDialog::muCheckCamClick() {
    const devices::THDInfo* entry = m_exchange.SendToSelectedDevice(nullptr);
    if (!entry) {
        return;
    }
    m_terminalIp = entry->ipAddr;
    // The console belongs to the terminal it was opened for.
    if (!m_console->isIdle() && m_console->host() != m_terminalIp) {
        dropConsoleOutput();
        m_console->close();
    }
    // Brings the connect button's caption in line with the console, whether or not it was just
    // closed.
    IdTelnet1StateChanged(m_console->isOpen());
    m_runDialog(*this);
}

void CameraCheckDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows that the program asks for re-read the settings; a spontaneous one from the window
    // system, such as a restore from minimised, does not.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void CameraCheckDialog::FormShow() {
    for (QComboBox* combo : m_cbbCam) {
        // The no-camera entry is added once per drop-down and carries -1 in place of a camera row
        // index.
        if (combo->findText(CameraCheck::kNoCamera) < 0) {
            combo->addItem(CameraCheck::kNoCamera, -1);
        }
    }
    btnReadSetClick();
}

void CameraCheckDialog::syncCameraEntries() {
    const std::vector<CameraRow>& cameras = m_check.cameras();
    // The count persists across searches, so each row is added once, and later searches that
    // lengthen the list add only the new rows. Each entry's data is its row index in CameraCheck's
    // list.
    for (; m_entriesShown < int(cameras.size()); ++m_entriesShown) {
        const CameraRow& row = cameras[std::size_t(m_entriesShown)];
        for (QComboBox* combo : m_cbbCam) {
            // addItem can change the text of the editable field, so the operator's text is put
            // back after each insertion.
            const QString text = combo->currentText();
            combo->addItem(row.address, m_entriesShown);
            combo->setEditText(text);
        }
        m_lvCam->addTopLevelItem(
            new QTreeWidgetItem(QStringList{row.address, row.snapshotUrl, row.streamUrl}));
    }
}

void CameraCheckDialog::btnReadSetClick() {
    const std::optional<CameraReading> reading = m_check.read();
    if (!reading) {
        return;
    }
    syncCameraEntries();
    const QString cameras[2] = {reading->camera1, reading->camera2};
    const bool disabled[2] = {reading->snapshots1Disabled, reading->snapshots2Disabled};
    for (int slot = 0; slot < 2; ++slot) {
        m_cbbCam[slot]->setEditText(cameras[slot]);
        // Values read from the terminal count as typed, not picked.
        m_picked[slot] = -1;
        m_chkDisCam[slot]->setChecked(disabled[slot]);
    }
    appendLine(CameraCheck::ReadDoneText());
}

void CameraCheckDialog::btnCheckClick() {
    m_mmo1->setPlainText(CameraCheck::SearchingText());
    // Paints the searching text at once, because search() holds the main thread until it returns.
    m_mmo1->repaint();
    const QString output = m_check.search();
    // Carriage returns are removed first, then every account password is masked before the text is
    // shown.
    m_mmo1->setPlainText(WithoutPasswords(Shown(output)));
    syncCameraEntries();
}

CameraSlotInput CameraCheckDialog::slotInput(int slot) const {
    const QComboBox* combo = m_cbbCam[slot];
    CameraSlotInput input;
    input.text = combo->currentText();
    const int picked = m_picked[slot];
    // A pick counts only while its entry still exists and its text equals the field's text;
    // pickedRow is the entry's data, the CameraCheck row, not the drop-down index.
    if (picked >= 0 && picked < combo->count() && combo->itemText(picked) == input.text) {
        input.picked = true;
        input.pickedRow = combo->itemData(picked).toInt();
    }
    return input;
}

void CameraCheckDialog::btnOkClick() {
    bool done = false;
    // The done flag and the notice are separate results, so the success line and a notice can both
    // appear.
    const std::optional<Notice> notice = m_check.set(slotInput(0), slotInput(1), &done);
    if (done) {
        appendLine(CameraCheck::SetDoneText());
    }
    tell(notice);
}

void CameraCheckDialog::btnCamByBoardClick(int slot) {
    tell(m_check.forwardToCamera(slot, m_cbbCam[slot - 1]->currentText(), m_terminalIp));
}

void CameraCheckDialog::btnTelnetClick() {
    // While open, the button disconnects; pending output is dropped first, so nothing appears
    // after the disconnect.
    if (m_console->isOpen()) {
        dropConsoleOutput();
        m_console->close();
        return;
    }
    // The password is asked on every connect; a mismatch shows a message and opens nothing.
    const std::optional<QString> typed = m_askPassword();
    if (!typed) {
        return;
    }
    if (!m_console->passwordMatches(*typed)) {
        MessageBoxAuto(m_prompter, QStringLiteral("密码错误！"));
        return;
    }
    m_console->open(m_terminalIp);
}

void CameraCheckDialog::IdTelnet1StateChanged(bool open) {
    // The terminal's last words before it closed are shown; after 断开 nothing is left.
    if (!open && m_consoleTimer->isActive()) {
        m_consoleTimer->stop();
        showConsoleOutput();
    }
    m_btnTelnet->setText(open ? QStringLiteral("断开") : QStringLiteral("连接"));
}

void CameraCheckDialog::IdTelnet1DataAvailable(const ConsoleBlock& block) {
    switch (block.kind) {
        case ConsoleBlock::Kind::DeleteLast:
            // With nothing pending, the erase is counted and applied to the text already shown at
            // the next flush; otherwise the last pending character is removed, two code units when
            // it is a surrogate pair.
            if (m_consoleText.isEmpty()) {
                m_consoleErase += 1;
            } else {
                const qsizetype size = m_consoleText.size();
                const bool pair = size >= 2 && m_consoleText.at(size - 1).isLowSurrogate() &&
                                  m_consoleText.at(size - 2).isHighSurrogate();
                m_consoleText.chop(pair ? 2 : 1);
            }
            break;
        case ConsoleBlock::Kind::Nothing:
            break;
        case ConsoleBlock::Kind::Append:
            m_consoleText += Shown(block.text);
            // Only the newest kConsoleKeep pending characters are kept.
            if (m_consoleText.size() > kConsoleKeep) {
                m_consoleText = m_consoleText.right(kConsoleKeep);
            }
            break;
    }
    // Every block restarts the timer, a Nothing block included.
    m_consoleTimer->start();
}

void CameraCheckDialog::dropConsoleOutput() {
    m_consoleTimer->stop();
    m_consoleText.clear();
    m_consoleErase = 0;
}

void CameraCheckDialog::showConsoleOutput() {
    // Focus moves to the output area, so the keys typed next go to the console through
    // eventFilter.
    if (m_mmo1->isVisible() && m_mmo1->isEnabled()) {
        m_mmo1->setFocus();
    }
    // The console's output is not the operator's edit: kept for undo it would grow without end.
    QTextDocument* document = m_mmo1->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor = m_mmo1->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Pending erases act on the shown text before the new text goes in at its end.
    for (; m_consoleErase > 0; --m_consoleErase) {
        cursor.deletePreviousChar();
    }
    cursor.insertText(m_consoleText);
    m_consoleText.clear();
    // The oldest lines go first once the area holds more than it keeps.
    const int excess = document->characterCount() - kConsoleKeep;
    if (excess > 0) {
        QTextCursor head(document);
        const QTextBlock next = document->findBlock(excess).next();
        const int cut =
            next.isValid() && next.position() - excess < 4096 ? next.position() : excess;
        // head starts at position 0, so this selects everything before the cut.
        head.setPosition(cut, QTextCursor::KeepAnchor);
        head.removeSelectedText();
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    cursor.movePosition(QTextCursor::End);
    m_mmo1->setTextCursor(cursor);
    // Scrolls to the bottom so the newest output is in view.
    m_mmo1->verticalScrollBar()->setValue(m_mmo1->verticalScrollBar()->maximum());
}

bool CameraCheckDialog::eventFilter(QObject* watched, QEvent* event) {
    // While the console is open, keys that produce text go to it and are consumed, leaving the
    // area unchanged; keys without text, such as arrows, still reach the edit.
    if (watched == m_mmo1 && event->type() == QEvent::KeyPress && m_console->isOpen()) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) {
            m_console->sendKey(text);
            return true;
        }
    }
    // The release is not consumed; the caption is updated and the event still goes on to the
    // viewport.
    if (watched == m_mmo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        mmo1MouseUp();
    }
    return QDialog::eventFilter(watched, event);
}

void CameraCheckDialog::mmo1MouseUp() {
    const QString selected = m_mmo1->textCursor().selectedText();
    if (selected.isEmpty()) {
        m_btnTest->setText(kSwipeCaption);
    } else if (selected.startsWith(QLatin1Char('{'))) {
        m_btnTest->setText(kSendCaption);
    }
}

void CameraCheckDialog::btnTestClick() {
    if (m_btnTest->text() == kSendCaption) {
        // selectedText() separates paragraphs with U+2029, which is turned into "\n" before the
        // text is parsed; text that does not parse adds nothing.
        const QString selected = m_mmo1->textCursor().selectedText().replace(
            QChar::ParagraphSeparator, QLatin1Char('\n'));
        if (const std::optional<link::Message> command = link::Message::ParseText(selected)) {
            appendLine(command->toText());
        }
        return;
    }
    // CameraCheck reports each line of the swipe through this callback into the output area.
    m_check.swipe([this](const QString& line) { appendLine(line); });
}

void CameraCheckDialog::appendLine(const QString& line) {
    m_mmo1->appendPlainText(Shown(line));
}

void CameraCheckDialog::tell(const std::optional<Notice>& notice) {
    ShowNotice(m_prompter, notice);
}

}  // namespace station::ops::ui
