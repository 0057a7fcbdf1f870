// "读取记录" as the operator uses it: its questions and texts, the foreground pull with its
// progress dialog, the background reader's start, time-out and stop, and the registration of
// an unknown terminal, against the simulated terminal and a real FTP server.
#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "PullFixture.h"
#include "common/Clock.h"
#include "db/Database.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "devices/ui/ConfigPage.h"
#include "link/Message.h"
#include "link/ui/RecordPullCommand.h"
#include "support/ScriptedPrompter.h"

using namespace station;
using namespace station::link;
using station::test::kPullMachine;
using station::test::PullRecords;

// Drives the command through a scripted prompter and a fake clock. init gives each test a new data
// folder, database, device list and simulated terminal, and cleanup tears them down.
class RecordPullCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_dir;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<devices::ConfigRepository> m_configs;
    std::unique_ptr<devices::ConfigListModel> m_configList;
    std::unique_ptr<devices::NetDeviceList> m_net;
    std::unique_ptr<devices::ConfigEditor> m_editor;
    std::unique_ptr<devices::ui::ConfigPage> m_configPage;
    // Simulator and FTP server. Each test that pulls starts it with its own records.
    std::unique_ptr<test::PullTerminal> m_terminal;
    std::unique_ptr<ui::RecordPullCommand> m_command;
    std::unique_ptr<QPushButton> m_button;
    test::ScriptedPrompter m_prompter;
    test::FakeClock m_clock;
    // Row the command sees as selected, read through a lambda at each click. -1 means nothing is
    // selected.
    int m_row = -1;
    // Texts passed to the notice callback. In the foreground test, one arrives per pulled record.
    QStringList m_notices;
    QStringList m_newCards;
    // Appended to by the entryChanged handler set up in init, skipping empty texts.
    QStringList m_states;  // state texts drawn on the terminal's row

    // Entry of the simulated terminal in the device list, looked up by its machine code. Its flags
    // are read after each click.
    devices::THDInfo* entry() const { return m_net->find(kPullMachine); }
    // Pulled records end up in IoData, so this count is what a pull stored.
    int storedRows() { return m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(); }

    // The terminal registered at 127.0.0.1, selected, with the simulator offering `records`.
    void selectRegisteredTerminal(const QJsonArray& records, const QStringList& simOptions = {},
                                  PullTimings timings = {}) {
        // The device is saved and the list refreshed first, so that the entry and its row exist.
        // Only then is the simulator started and the command built. Its lambdas read the row and
        // the environment at click time, so the simulator port is already known when it is needed.
        devices::DeviceRecord device;
        device.machine = kPullMachine;
        device.name = QStringLiteral("一号门");
        device.addr = 1;
        device.ipAddr = QStringLiteral("127.0.0.1");
        device.port = 9100;  // not the port pulls use
        m_configs->insert(device);
        m_net->refresh(*m_configs);
        m_row = entry()->rowIndex;
        m_terminal->start(records, simOptions);
        makeCommand(timings);
    }

    // Builds a fresh command whose services point back at this test. The row and pull environment
    // are read lazily, the prompter and clock are shared, notices and new cards are collected into
    // lists, and registration goes to the config page. The button comes from the command and is
    // owned by the test.
    void makeCommand(PullTimings timings = {}) {
        ui::RecordPullServices services{*m_net,
                                        [this] { return m_row; },
                                        m_prompter,
                                        m_clock,
                                        [this] { return m_terminal->environment(*m_dir); },
                                        [this](const QString& text) { m_notices << text; },
                                        [this](const QString& text) { m_newCards << text; },
                                        [this](const QString& machine, const QString& ipAddr) {
                                            m_configPage->startAdding(machine, ipAddr);
                                        },
                                        timings};
        // Has no parent, so the unique_ptr alone owns the command.
        m_command = std::make_unique<ui::RecordPullCommand>(services, nullptr);
        m_button.reset(m_command->makeButton());
    }

    QStringList askedTexts() const { return m_prompter.texts(); }

private slots:
    // Objects are built in dependency order: database, repositories, list model, device list on
    // the fake clock, editor, page, then the terminal. Recorded lists and the row are reset, so
    // nothing leaks between tests.
    void init() {
        m_dir = std::make_unique<test::TempDataDir>();
        m_db = test::OpenFreshStation(m_dir->databasePath());
        m_configs = std::make_unique<devices::ConfigRepository>(*m_db);
        m_configList = std::make_unique<devices::ConfigListModel>();
        m_net = std::make_unique<devices::NetDeviceList>(m_clock);
        m_editor = std::make_unique<devices::ConfigEditor>(*m_configs, *m_configList, *m_net);
        m_configPage =
            std::make_unique<devices::ui::ConfigPage>(*m_editor, *m_configList, m_prompter);
        m_terminal = std::make_unique<test::PullTerminal>();
        m_prompter.clear();
        m_notices.clear();
        m_newCards.clear();
        m_states.clear();
        m_row = -1;
        // Collects every non-empty state text drawn on a row, so tests can compare the exact
        // sequence, such as "尝试连接" then "连接正常".
        connect(m_net.get(), &devices::NetDeviceList::entryChanged, this,
                [this](int, const QString& state) {
                    if (!state.isEmpty()) {
                        m_states << state;
                    }
                });
    }
    // Tears down in roughly reverse order: button and command first, then the device list's
    // readers, then terminal, page, editor and data objects.
    void cleanup() {
        m_button.reset();
        m_command.reset();
        m_net->ClearNetEntries(QString());  // stops readers before their terminal goes
        m_terminal.reset();
        m_configPage.reset();
        m_editor.reset();
        m_net.reset();
        m_configList.reset();
        m_configs.reset();
        m_db.reset();
        m_dir.reset();
        // Every scripted answer must have been used, so a test fails if a question it scripted for
        // was never asked.
        QCOMPARE(m_prompter.pendingAnswers(), 0);
    }

    void buttonIsNamedAndCaptioned() {
        makeCommand();
        QCOMPARE(m_button->objectName(), QStringLiteral("btCapture"));
        QCOMPARE(m_button->text(), QStringLiteral("读取记录"));
    }

    // Nothing selected, the title row, or a terminal without an address: told, nothing sent.
    void refusalsBeforeAnyQuestion_data() {
        // Row 0 is the title row. The device registered here sits at row 1, so only the "no
        // address" case selects it.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<QString>("text");
        QTest::newRow("no row") << -1 << true << "请先选择设备!";
        QTest::newRow("title row") << 0 << true << "请先选择设备!";
        QTest::newRow("no address") << 1 << false << "设备未连接!";
    }
    // Each case must stop at a single information message titled "信息", with no GetIoData reaching
    // the simulator.
    void refusalsBeforeAnyQuestion() {
        QFETCH(int, row);
        QFETCH(bool, withAddress);
        QFETCH(QString, text);
        devices::DeviceRecord device;
        device.machine = kPullMachine;
        device.name = QStringLiteral("一号门");
        device.ipAddr = withAddress ? QStringLiteral("127.0.0.1") : QString();
        m_configs->insert(device);
        m_net->refresh(*m_configs);
        m_terminal->start(QJsonArray());
        makeCommand();
        m_row = row;
        m_prompter.answer(mb::kIdOk);
        QTest::mouseClick(m_button.get(), Qt::LeftButton);
        QCOMPARE(askedTexts(), QStringList{text});
        QCOMPARE(m_prompter.asked().first().caption, QStringLiteral("信息"));
        QCOMPARE(m_terminal->received(QStringLiteral("GetIoData")).size(), 0);
    }

    // An unregistered terminal: Yes opens the adding of a device with its code and address,
    // which the operator completes and saves; No does nothing.
    void unregisteredTerminalIsOfferedForRegistration() {
        makeCommand();
        m_net->MarkDeviceSeen(kPullMachine, QStringLiteral("127.0.0.9"), QString());
        m_row = entry()->rowIndex;

        m_prompter.answer(mb::kIdNo);
        m_command->btCaptureClick();
        QCOMPARE(askedTexts(), QStringList{QStringLiteral("此设备未登记需先注册此设备！确认吗?")});
        QCOMPARE(m_prompter.asked().first().caption, QStringLiteral("确认"));
        QCOMPARE(m_editor->state(), devices::ConfigEditor::State::Viewing);

        // Yes puts the editor into insert mode with the machine code filled in. Pressing Ok saves
        // a record carrying the seen address, and the entry then shows a name.
        m_prompter.answer(mb::kIdYes);
        m_command->btCaptureClick();
        QCOMPARE(m_editor->state(), devices::ConfigEditor::State::Inserting);
        QCOMPARE(m_configPage->findChild<QLineEdit*>(QStringLiteral("etMachine"))->text(),
                 kPullMachine);
        m_configPage->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        QCOMPARE(m_editor->state(), devices::ConfigEditor::State::Viewing);
        const std::optional<devices::DeviceRecord> saved = m_configs->byMachine(kPullMachine);
        QVERIFY(saved);
        QCOMPARE(saved->ipAddr, QStringLiteral("127.0.0.9"));
        QVERIFY(!entry()->name.isEmpty());
    }

    // Yes: the pull runs behind a modal progress dialog while events keep flowing, then the
    // count. Cancel: nothing happens.
    void foregroundPullShowsItsCount() {
        // The terminal reports a card before its first record: it reaches the card handler.
        selectRegisteredTerminal(
            PullRecords(3), {QStringLiteral("--newcard-in-pull"), QStringLiteral("CNEW0001:京N1")});
        // Set inside the pullStarted handler, which fires while the dialog is up. The dialog must
        // be visible, modal and named fmPullProgress, and the command must report busy.
        bool dialogShown = false;
        connect(m_command.get(), &ui::RecordPullCommand::pullStarted, this, [&] {
            QProgressDialog* dialog = m_command->progressDialog();
            dialogShown = dialog && dialog->isVisible() && dialog->isModal() &&
                          dialog->objectName() == QLatin1String("fmPullProgress");
            QVERIFY(m_command->isBusy());
        });
        // Cancel at the first question ends the click, and no pull request is sent.
        m_prompter.answer(mb::kIdCancel);
        m_command->btCaptureClick();
        QCOMPARE(m_terminal->received(QStringLiteral("GetIoData")).size(), 0);

        // Yes chooses the foreground pull, and Ok dismisses the count. asked still holds the
        // earlier Cancel question, hence three entries with the choice at index 1.
        m_prompter.answer(mb::kIdYes);
        m_prompter.answer(mb::kIdOk);
        m_command->btCaptureClick();
        const auto& asked = m_prompter.asked();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.at(1).caption, QStringLiteral("读取记录"));
        QCOMPARE(asked.at(1).text, QStringLiteral("直接读取记录还是放入后台读取?"));
        QCOMPARE(asked.at(1).flags, mb::kYesNoCancel | mb::kIconQuestion);
        QCOMPARE(asked.at(2).text, QStringLiteral("共读取 3 条数据!"));
        QVERIFY(dialogShown);
        QVERIFY(!m_command->isBusy());
        QCOMPARE(m_notices.size(), 3);  // handed to the main thread while the dialog showed
        QCOMPARE(m_newCards.size(), 1);
        QCOMPARE(Message::ParseText(m_newCards.first())->text(QStringLiteral("CardID")),
                 QStringLiteral("CNEW0001"));
        QCOMPARE(storedRows(), 3);
        // A successful pull marks the entry online and sets lastSeen to the fake clock's time.
        QVERIFY(entry()->online);
        QCOMPARE(entry()->lastSeen, m_clock.now());
        // Pulls go to the command port of the settings, not the terminal's own port.
        QCOMPARE(m_terminal->received(QStringLiteral("SAVEOK")).size(), 3);
    }

    // The simulator never answers GetIoData and the first wait is short, so the pull times out.
    // The time-out text names the address, then a count of zero still follows, each needing its
    // own Ok.
    void foregroundTimeOutIsToldThenTheCount() {
        selectRegisteredTerminal(QJsonArray(), test::kNoPullAnswer, test::ShortFirstWait());
        m_prompter.answer(mb::kIdYes);
        m_prompter.answer(mb::kIdOk);
        m_prompter.answer(mb::kIdOk);
        m_command->btCaptureClick();
        QCOMPARE(askedTexts(), (QStringList{QStringLiteral("直接读取记录还是放入后台读取?"),
                                            QStringLiteral("读取 127.0.0.1 超时!"),
                                            QStringLiteral("共读取 0 条数据!")}));
    }

    // "停止" ends the pull after the record in hand; the count tells what was acknowledged.
    void stopEndsTheForegroundPullAfterTheCurrentRecord() {
        // Forty records leave enough still unsent when stop is pressed.
        selectRegisteredTerminal(PullRecords(40));
        bool cancelled = false;
        m_notices.clear();
        // The first record's notice reaches the window while the dialog shows: press "停止".
        makeCommand();
        ui::RecordPullCommand* command = m_command.get();
        connect(command, &ui::RecordPullCommand::pullStarted, this, [&] {
            QProgressDialog* dialog = command->progressDialog();
            // The timer is parented to the dialog, so it ends with it. Polling every millisecond
            // clicks from inside the dialog's event loop as soon as a notice arrives, and
            // cancelled limits this to one click.
            auto* timer = new QTimer(dialog);
            connect(timer, &QTimer::timeout, dialog, [&, dialog] {
                if (!cancelled && !m_notices.isEmpty()) {
                    cancelled = true;
                    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                }
            });
            timer->start(1);
        });
        m_prompter.answer(mb::kIdYes);
        m_prompter.answer(mb::kIdOk);
        m_command->btCaptureClick();
        QVERIFY(cancelled);
        // The simulator's SAVEOK acknowledgements are the reference: some but not all forty went
        // through, and both the stored rows and the final count must equal them.
        const int acknowledged = int(m_terminal->received(QStringLiteral("SAVEOK")).size());
        QVERIFY(acknowledged >= 1);
        QVERIFY(acknowledged < 40);
        QCOMPARE(storedRows(), acknowledged);
        QCOMPARE(askedTexts().last(), QStringLiteral("共读取 %1 条数据!").arg(acknowledged));
    }

    // No: a background reader starts ("尝试连接", "连接正常") and keeps pulling; pressing again
    // asks to stop it: No leaves it running, Yes stops it ("断开").
    void backgroundReaderStartsAndStopsOnRequest() {
        // Short waits and pauses keep the background reader's loop quick enough for the test.
        PullTimings timings;
        timings.nextWaitMs = 200;
        timings.pauseMs = 10;
        selectRegisteredTerminal(PullRecords(2), {}, timings);
        m_prompter.answer(mb::kIdNo);
        m_command->btCaptureClick();
        // No starts a reader at once. Both state texts are drawn before the click returns, and the
        // entry is downloading with a reader attached.
        QCOMPARE(m_states, (QStringList{QStringLiteral("尝试连接"), QStringLiteral("连接正常")}));
        QVERIFY(entry()->downloading);
        QVERIFY(entry()->reader);
        // Records arrive on the reader's own schedule, so the count is polled for up to ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(storedRows(), 2, 10000);

        // A click while a reader runs asks whether to stop it. No keeps both the reader and the
        // downloading flag.
        m_prompter.answer(mb::kIdNo);
        m_command->btCaptureClick();
        QCOMPARE(askedTexts().last(), QStringLiteral("正在读取记录，是否停止读取?"));
        QVERIFY(entry()->reader);
        QVERIFY(entry()->downloading);

        // Yes drops the reader, clears downloading and online, and the row's last state is "断开".
        m_prompter.answer(mb::kIdYes);
        m_command->btCaptureClick();
        QVERIFY(!entry()->reader);
        QVERIFY(!entry()->downloading);
        QVERIFY(!entry()->online);
        QCOMPARE(m_states.last(), QStringLiteral("断开"));
    }

    // With no answer to the first request, the reader times out and is dropped. Only the opening
    // question was asked, so no message box reports this time-out.
    void backgroundReaderWithoutFirstAnswerIsDiscarded() {
        selectRegisteredTerminal(QJsonArray(), test::kNoPullAnswer, test::ShortFirstWait());
        m_prompter.answer(mb::kIdNo);
        m_command->btCaptureClick();
        QCOMPARE(m_states, (QStringList{QStringLiteral("尝试连接"), QStringLiteral("读取超时")}));
        QVERIFY(!entry()->reader);
        QVERIFY(!entry()->downloading);
        QCOMPARE(askedTexts().size(), 1);
    }
};

// Creates a full QApplication, since the button, progress dialog and config page are widgets.
QTEST_MAIN(RecordPullCommandTest)
#include "RecordPullCommandTest.moc"
