// The network page's commands to a terminal, clicked as the operator does, with the terminal
// simulator answering.
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include "NetPageFixture.h"
#include "devices/SkinRows.h"
#include "devices/ui/NetPage.h"
#include "ops/ui/NetCommands.h"
#include "ops/ui/RereadRangeDialog.h"

using namespace station;
using namespace station::test;
using station::ops::ui::NetCommands;
using station::ops::ui::RereadRangeDialog;

namespace {

const QString kTitle = QStringLiteral("运输车记数系统");

// The page with its commands over a station whose terminal is the simulator.
struct Page : NetPageDriver {
    explicit Page(OpsStation& station) : NetPageDriver(station) {
        commands = new NetCommands(page, *station.commands, *station.transfer, station.prompter,
                                   station.clock);
        page.resize(800, 420);
        page.show();
    }

    NetCommands* commands = nullptr;
};

}  // namespace

class NetCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void controls() {
        OpsStation station;
        station.registerTerminal(9092);
        Page page(station);
        QVERIFY(QTest::qWaitForWindowExposed(&page.page));
        const QList<QPair<const char*, QString>> buttons{
            {"btnChangeIP", QStringLiteral("设置IP")},
            {"btnSendConfig", QStringLiteral("传送设置")},
            {"btnSendCard", QStringLiteral("传送卡片")},
            {"btGetInfo", QStringLiteral("读取设置")},
            {"btnMore", QStringLiteral("更多...")},
        };
        int lastY = -1;
        for (const auto& [name, text] : buttons) {
            QPushButton* button = page.button(name);
            QVERIFY2(button, name);
            QCOMPARE(button->text(), text);
            QCOMPARE(button->property("skin").toString(), QStringLiteral("button"));
            QVERIFY2(button->y() > lastY, name);  // one column, in this order
            lastY = button->y();
        }
        QStringList menu;
        for (QAction* action : page.page.moreMenu()->actions()) {
            menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(menu, (QStringList{"获取设备信息", "同步电脑时间到设备", "-", "重新读取设备数据",
                                    "服务器连接模式", "刷新(&R)"}));
        QCOMPARE(page.item("muGetInfo")->text(), QStringLiteral("获取设备信息"));
        QCOMPARE(page.item("muSyncTime")->text(), QStringLiteral("同步电脑时间到设备"));
        QCOMPARE(page.item("muReread")->text(), QStringLiteral("重新读取设备数据"));
    }

    // Each button and item runs its command on the selected terminal and tells the outcome.
    void clicksRunCommands() {
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        station.registerTerminal(sim.port);
        Page page(station);
        QVERIFY(page.select(1));
        for (int box = 0; box < 5; ++box) {
            station.prompter.answer(mb::kIdOk);
        }

        page.click("btGetInfo");
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.prompter.asked().last().caption, QStringLiteral("信息"));
        QVERIFY(station.prompter.asked().last().text.startsWith(QStringLiteral("地址：　　1\r\n")));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 1);

        page.click("btnSendConfig");
        QCOMPARE(station.prompter.asked().last().caption, QStringLiteral("信息"));
        QVERIFY(station.prompter.asked().last().text.endsWith(QStringLiteral("传送参数成功！")));
        QCOMPARE(sim.received(QStringLiteral("SetMem")).size(), 1);

        page.item("muGetInfo")->trigger();
        QCOMPARE(station.prompter.asked().last().text.split(QStringLiteral("\r\n")).size(), 13);
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 2);

        page.item("muSyncTime")->trigger();
        QVERIFY(
            station.prompter.asked().last().text.startsWith(QStringLiteral("设置设备时间成功：")));
        QCOMPARE(sim.received(QStringLiteral("SetDateTime")).size(), 1);

        station.addCard(QStringLiteral("00000001"), QString(), true, QString());
        page.click("btnSendCard");
        const auto& last = station.prompter.asked().last();
        QCOMPARE(last.text, QStringLiteral("传送卡片资料1张！"));
        QCOMPARE(last.caption, kTitle);
        QCOMPARE(last.flags, mb::kOk);
        QCOMPARE(station.prompter.asked().size(), 5);
    }

    void plainAndErrorBoxes() {
        OpsStation station;
        station.registerTerminal(9);
        station.net->MarkDeviceSeen(QStringLiteral("ZZ0000000001"), QStringLiteral("127.0.0.1"),
                                    QString());
        Page page(station);
        QVERIFY(page.select(2));
        station.prompter.answer(mb::kIdOk);
        page.click("btnSendConfig");
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.prompter.asked().last().text, QStringLiteral("参数资料未找到！"));
        QCOMPARE(station.prompter.asked().last().caption, kTitle);
        QCOMPARE(station.prompter.asked().last().flags, mb::kOk);

        // A database error ends the transfer in the error box, before anything is sent.
        station.database->execute(QStringLiteral("DROP TABLE CardInfo"));
        station.prompter.expectError();
        page.click("btnSendCard");
        QCOMPARE(station.prompter.asked().size(), 2);
        QVERIFY(station.prompter.asked().last().isError);
        QVERIFY(!page.commands->running());
    }

    // While a command waits for its terminal, the window's timers run (it keeps painting) and
    // a second click starts nothing.
    void waitKeepsTheWindowAndAdmitsNoSecondCommand() {
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--answer-delay"), QStringLiteral("1500")}));
        OpsStation station;
        station.registerTerminal(sim.port);
        Page page(station);
        QVERIFY(page.select(1));
        int ticks = 0;
        bool painted = false;
        bool admitsInput = true;
        QTimer timer;
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (++ticks != 2) {
                return;
            }
            QVERIFY(page.commands->running());
            admitsInput = station.exchange->waitAdmitsInput();
            painted = !page.page.grab().isNull();
            page.click("btnSendConfig");
            page.click("btnSendCard");
            page.item("muSyncTime")->trigger();
            page.item("muReread")->trigger();
            page.click("btnChangeIP");
        });
        timer.start();
        station.prompter.answer(mb::kIdOk);
        page.click("btGetInfo");
        timer.stop();
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(painted);
        QVERIFY(!admitsInput);  // input waits until the answer is in
        QCOMPARE(station.prompter.asked().size(), 1);
        QVERIFY(station.prompter.asked().first().text.startsWith(QStringLiteral("地址：")));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 1);
        for (const char* command : {"SetMem", "AddCard", "SetDateTime", "ReRead"}) {
            QVERIFY2(sim.received(QString::fromLatin1(command)).isEmpty(), command);
        }
        QVERIFY(!page.commands->running());
    }

    // The transfer shows n of N; 取消 ends the wait for the current card at once, without its
    // failure box (a card whose answer was not awaited is not counted), sends no further card, and
    // the count box follows. During the waits the progress dialog is up and gets the operator's
    // input (the exchange admits it; modality keeps other windows out); other commands' waits
    // do not admit it.
    void cardTransferProgressAndCancel_data() {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<int>("cancelAt");  // cancel while this card waits for its answer
        QTest::addColumn<QString>("count");
        QTest::newRow("slow terminal")
            << QStringList{"--answer-delay", "300"} << 2 << QStringLiteral("传送卡片资料1张！");
        QTest::newRow("silent terminal")
            << QStringList{"--no-answer-to", "AddCard"} << 1 << QStringLiteral("传送卡片资料0张！");
    }
    void cardTransferProgressAndCancel() {
        QFETCH(QStringList, simOptions);
        QFETCH(int, cancelAt);
        QFETCH(QString, count);
        TerminalSim sim;
        QVERIFY(sim.start(simOptions));
        OpsStation station;
        station.registerTerminal(sim.port);
        for (int n = 1; n <= 5; ++n) {
            station.addCard(QStringLiteral("0000000%1").arg(n), QStringLiteral("京A0000%1").arg(n),
                            true, QString());
        }
        Page page(station);
        QVERIFY(page.select(1));
        int maximum = 0;
        QStringList labels;
        bool modal = false;
        bool shownWithInput = false;
        bool cancelled = false;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* progress = page.page.window()->findChild<QProgressDialog*>(
                QStringLiteral("dlgSendCardProgress"));
            if (!progress || cancelled) {
                return;
            }
            maximum = progress->maximum();
            modal = progress->windowModality() == Qt::ApplicationModal;
            if (!labels.contains(progress->labelText())) {
                labels << progress->labelText();
            }
            if (sim.received(QStringLiteral("AddCard")).size() == cancelAt) {
                shownWithInput = progress->isVisible() && station.exchange->busy() &&
                                 station.exchange->waitAdmitsInput();
                const QList<QPushButton*> buttons = progress->findChildren<QPushButton*>();
                QCOMPARE(buttons.size(), 1);
                QCOMPARE(buttons.first()->text(), QStringLiteral("取消"));
                QTest::mouseClick(buttons.first(), Qt::LeftButton);
                cancelled = true;
            }
        });
        timer.start();
        station.prompter.answer(mb::kIdOk);
        page.click("btnSendCard");
        timer.stop();
        QVERIFY(cancelled);
        QVERIFY(shownWithInput);
        QVERIFY(!station.exchange->waitAdmitsInput());
        QCOMPARE(maximum, 5);
        QVERIFY(modal);
        const QString current = QStringLiteral("正在传送卡片：%1/5").arg(cancelAt);
        QVERIFY2(labels.contains(current), qPrintable(labels.join('|')));
        const QList<QJsonObject> sent = sim.received(QStringLiteral("AddCard"));
        QCOMPARE(sent.size(), cancelAt);
        QCOMPARE(sent.last().value("CardID").toString(), QStringLiteral("0000000%1").arg(cancelAt));
        QCOMPARE(sent.last().value("PlateNo").toString(),
                 QStringLiteral("京A0000%1").arg(cancelAt));
        QCOMPARE(station.prompter.texts(), QStringList{count});
        QVERIFY(!page.page.window()->findChild<QProgressDialog*>(
            QStringLiteral("dlgSendCardProgress")));
    }

    void rereadDialog() {
        FakeClock clock(QDateTime(QDate(2024, 3, 31), QTime(10, 20, 30)));
        RereadRangeDialog dialog(clock);
        QCOMPARE(dialog.objectName(), QStringLiteral("TfmAllList"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("设置从设备中读取数据的时间"));
        QCOMPARE(dialog.findChild<QGroupBox*>(QStringLiteral("GroupBox1"))->title(),
                 QStringLiteral("指定时间范围"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lbBeginDate"))->text(),
                 QStringLiteral("开始时间:"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lbEndDate"))->text(),
                 QStringLiteral("结束时间:"));
        for (const auto& [name, text] : {std::pair{"cbIncludeScope", "指定日期范围"},
                                         std::pair{"cbIncludeTime", "包含时分秒"}}) {
            auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
            QVERIFY2(box, name);
            QCOMPARE(box->text(), QString::fromUtf8(text));
            QVERIFY(box->isChecked());
            QVERIFY(!box->isEnabled());
        }
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btOk"))->text(),
                 QStringLiteral("设置"));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btClose"))->text(),
                 QStringLiteral("关闭"));
        for (const char* name : {"dpDate1", "dpDate2"}) {
            QVERIFY(dialog.findChild<QDateEdit*>(QString::fromLatin1(name)));
        }

        // Every showing proposes a calendar month back to the end of today.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.rangeStart(), QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0)));
        QCOMPARE(dialog.rangeEnd(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
        QCOMPARE(dialog.findChild<QTimeEdit*>(QStringLiteral("dpTime2"))->text(),
                 QStringLiteral("23:59:59"));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed border
        dialog.findChild<QDateEdit*>(QStringLiteral("dpDate1"))->setDate(QDate(2020, 1, 1));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btClose")),
                          Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        clock.set(QDateTime(QDate(2024, 5, 31), QTime(0, 0)));
        dialog.show();
        QCOMPARE(dialog.rangeStart(), QDateTime(QDate(2024, 4, 30), QTime(0, 0, 0)));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btOk")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The range chosen in the dialog goes to the terminal, to the minute; closing it sends
    // nothing; without a terminal the dialog is not shown.
    void rereadThroughTheDialog() {
        TerminalSim sim;
        QVERIFY(sim.start());
        OpsStation station;
        station.registerTerminal(9);
        station.makeCommands(sim.port);
        Page page(station);
        int shown = 0;
        bool accept = true;
        page.commands->setDialogRunner([&](RereadRangeDialog& dialog) {
            ++shown;
            dialog.show();
            dialog.findChild<QDateEdit*>(QStringLiteral("dpDate1"))->setDate(QDate(2024, 3, 31));
            dialog.findChild<QTimeEdit*>(QStringLiteral("dpTime1"))->setTime(QTime(8, 15, 40));
            dialog.findChild<QDateEdit*>(QStringLiteral("dpDate2"))->setDate(QDate(2024, 4, 1));
            QTest::mouseClick(dialog.findChild<QPushButton*>(accept ? QStringLiteral("btOk")
                                                                    : QStringLiteral("btClose")),
                              Qt::LeftButton);
            return dialog.result();
        });
        station.prompter.answer(mb::kIdOk);
        page.item("muReread")->trigger();  // nothing selected
        QCOMPARE(shown, 0);
        QCOMPARE(station.prompter.texts(), QStringList{QStringLiteral("请先选择设备!")});

        QVERIFY(page.select(1));
        station.prompter.answer(mb::kIdOk);
        page.item("muReread")->trigger();
        QCOMPARE(shown, 1);
        const QList<QJsonObject> sent = sim.received(QStringLiteral("ReRead"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("StartTime").toString(), QStringLiteral("202403310815"));
        QCOMPARE(sent.first().value("EndTime").toString(), QStringLiteral("202404012359"));
        QCOMPARE(station.prompter.asked().last().text,
                 QStringLiteral("设置读取时间成功！更新了0条。"));

        accept = false;
        page.item("muReread")->trigger();
        QCOMPARE(shown, 2);
        QCOMPARE(sim.received(QStringLiteral("ReRead")).size(), 1);
        QCOMPARE(station.prompter.asked().size(), 2);
    }

    void rereadWithoutAnswerShowsTheErrorBox() {
        ScriptedPeer silent([](int, const QByteArray&) { return std::optional<QByteArray>(); });
        OpsStation station;
        station.registerTerminal(9);
        station.makeCommands(silent.port);
        Page page(station);
        page.commands->setDialogRunner([](RereadRangeDialog& dialog) {
            dialog.show();
            dialog.accept();
            return dialog.result();
        });
        QVERIFY(page.select(1));
        station.prompter.answer(mb::kIdOk);
        page.item("muReread")->trigger();
        QCOMPARE(station.prompter.asked().size(), 1);
        const auto& box = station.prompter.asked().first();
        QCOMPARE(box.text, QStringLiteral("设置读取记录时间范围失败！"));
        QCOMPARE(box.flags, mb::kOk | mb::kIconError);
        QCOMPARE(silent.received().size(), 1);
    }

    // The input box's address lands in the entry, Config and the row; cancel and a bad address
    // change nothing.
    void changeAddress() {
        OpsStation station;
        station.registerTerminal(9092);
        Page page(station);
        QVERIFY(page.select(1));
        const auto shownAddress = [&page] {
            return page.page.list()
                ->model()
                ->index(1, 0)
                .data(devices::SubItemsRole)
                .toMap()
                .value(QStringLiteral("item.destip"))
                .toString();
        };
        QCOMPARE(shownAddress(), QStringLiteral("127.0.0.1"));

        station.prompter.answerText(std::nullopt);
        page.click("btnChangeIP");
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.prompter.asked().first().caption, QStringLiteral("设备IP"));
        QCOMPARE(station.prompter.asked().first().text, QStringLiteral("请输入设备新的IP地址："));
        QCOMPARE(shownAddress(), QStringLiteral("127.0.0.1"));

        station.prompter.answerText(QStringLiteral("192.168.1.300"));
        station.prompter.answer(mb::kIdOk);
        page.click("btnChangeIP");
        QCOMPARE(station.prompter.asked().last().text,
                 QStringLiteral("输入的IP地址不合法！192.168.1.300"));
        QCOMPARE(station.prompter.asked().last().caption, QStringLiteral("信息"));
        QCOMPARE(shownAddress(), QStringLiteral("127.0.0.1"));

        station.prompter.answerText(QStringLiteral("192.168.1.20:9100"));
        page.click("btnChangeIP");
        QCOMPARE(station.prompter.asked().size(), 4);
        QCOMPARE(shownAddress(), QStringLiteral("192.168.1.20"));
        QCOMPARE(station.net->entryAtRow(1)->port, 9100);
        QCOMPARE(station.configs->byId(station.device.id)->ipAddr, QStringLiteral("192.168.1.20"));
        QCOMPARE(station.configs->byId(station.device.id)->port, 9100);
    }
};

QTEST_MAIN(NetCommandsTest)
#include "NetCommandsTest.moc"
