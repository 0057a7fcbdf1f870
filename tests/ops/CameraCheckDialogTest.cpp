// The camera dialog clicked and typed into as the operator does, with the terminal simulator
// answering its commands and serving its console.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>

#include "OpsFixture.h"
#include "ops/ui/CameraCheckDialog.h"

using namespace station;
using namespace station::test;
using station::ops::ui::CameraCheckDialog;

namespace {

const QString kRtsp64 =
    QStringLiteral("rtsp://admin:qex70964@192.168.1.64:554/Streaming/Channels/1");
const QString kSnap64 = QStringLiteral("http://admin:qex70964@192.168.1.64/onvif-http/snapshot");

// The dialog for the simulator's terminal, opened through its menu handler.
struct Dialog {
    Dialog(TerminalSim& sim, quint16 telnetPort = 23) {
        station.registerTerminal(sim.port);
        ConsoleAccess access{telnetPort, "root", "tormel58", "wyrt860", "admin", "qex70964"};
        dialog = std::make_unique<CameraCheckDialog>(
            *station.exchange, access, station.prompter,
            [this]() -> std::optional<QString> {
                asked += 1;
                return passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
            },
            [this](const QUrl& url) { opened << url; });
        dialog->setDialogRunner([this](CameraCheckDialog& d) {
            runs += 1;
            d.show();
            return 0;
        });
    }
    bool open() {
        dialog->muCheckCamClick();
        return runs == 1 && QTest::qWaitForWindowExposed(dialog.get());
    }
    template <typename T>
    T* child(const char* name) {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    QString text() { return child<QPlainTextEdit>("mmo1")->toPlainText(); }
    // Connects the console with the right password; true once the shell's prompt shows.
    bool logIn() {
        passwords = {QStringLiteral("wyrt860")};
        click("btnTelnet");
        return QTest::qWaitFor(
            [this] { return text().endsWith(QStringLiteral("root@am335x:~# ")); }, 5000);
    }
    QStringList items(const char* combo) {
        QStringList list;
        QComboBox* box = child<QComboBox>(combo);
        for (int i = 0; i < box->count(); ++i) {
            list << box->itemText(i);
        }
        return list;
    }

    OpsStation station;
    std::unique_ptr<CameraCheckDialog> dialog;
    QList<std::optional<QString>> passwords;
    int asked = 0;
    int runs = 0;
    QList<QUrl> opened;
};

// Starts the simulator with its console on a free port; gives that port, or 0.
quint16 StartWithConsole(TerminalSim& sim) {
    if (!sim.start({QStringLiteral("--telnet-port"), QStringLiteral("0")})) {
        return 0;
    }
    return sim.readyPort(QStringLiteral("telnet"));
}

QStringList Args(const QString& rtsp1, const QString& uri1) {
    return {QStringLiteral("--camera-setting"), QStringLiteral("rtsp1=") + rtsp1,
            QStringLiteral("--camera-setting"), QStringLiteral("Uri1=") + uri1,
            QStringLiteral("--camera-setting"), QStringLiteral("Disp1=1")};
}

}  // namespace

class CameraCheckDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Showing adds "<未配置>" once and reads the terminal's cameras into the dialog.
    void showReads() {
        TerminalSim sim;
        QVERIFY(sim.start(Args(kRtsp64, kSnap64)));
        Dialog d(sim);
        QVERIFY(d.open());
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("抓拍相机检测和配置"));
        QCOMPARE(d.dialog->terminalAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d.child<QGroupBox>("grpOption")->title(), QStringLiteral("设备相机配置"));
        QCOMPARE(d.child<QPushButton>("btnTest")->text(), QStringLiteral("模拟刷卡"));
        QCOMPARE(d.child<QPushButton>("btnTelnet")->text(), QStringLiteral("连接"));
        QCOMPARE(d.child<QPushButton>("btnCamByBoardEx")->text(),
                 QStringLiteral("通过主板访问相机"));
        QVERIFY(!d.child<QTreeWidget>("lvCam")->isVisible());
        QCOMPARE(d.items("cbbCam1"), (QStringList{"<未配置>", "192.168.1.64"}));
        QCOMPARE(d.items("cbbCam2"), (QStringList{"<未配置>", "192.168.1.64"}));
        QCOMPARE(d.child<QComboBox>("cbbCam1")->currentText(), QStringLiteral("192.168.1.64"));
        QCOMPARE(d.child<QComboBox>("cbbCam2")->currentText(), QStringLiteral("<未配置>"));
        QVERIFY(d.child<QCheckBox>("chkDisCam1")->isChecked());
        QVERIFY(!d.child<QCheckBox>("chkDisCam2")->isChecked());
        QCOMPARE(d.text(), QStringLiteral("读取参数成功！"));

        d.dialog->hide();
        d.runs = 0;
        QVERIFY(d.open());
        QCOMPARE(d.items("cbbCam1"), (QStringList{"<未配置>", "192.168.1.64"}));
        QCOMPARE(sim.received(QStringLiteral("GetInfo")).size(), 2);
    }

    void noSelectionNoDialog() {
        TerminalSim sim;
        QVERIFY(sim.start());
        Dialog d(sim);
        d.station.selectedRow = -1;
        d.station.prompter.answer(mb::kIdOk);
        d.dialog->muCheckCamClick();
        QCOMPARE(d.runs, 0);
        QCOMPARE(d.station.prompter.texts(), QStringList{QStringLiteral("请先选择设备!")});
    }

    void searchOffersEachCameraOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("rtsp://a:b@192.168.1.9:554/x\n" + kSnap64.toUtf8() + "\n" + kRtsp64.toUtf8() +
                   "\n" + kSnap64.toUtf8() + "\n" + kRtsp64.toUtf8() + "\n");
        file.close();
        TerminalSim sim;
        QVERIFY(sim.start({QStringLiteral("--camcheck-output"), path}));
        Dialog d(sim);
        QVERIFY(d.open());
        d.click("btnCheck");
        d.click("btnCheck");
        QCOMPARE(d.items("cbbCam1"), (QStringList{"<未配置>", "192.168.1.64"}));
        QCOMPARE(d.items("cbbCam2"), (QStringList{"<未配置>", "192.168.1.64"}));
        // Shown without the camera account's password.
        const QString snap =
            QString(kSnap64).replace(QStringLiteral(":qex70964@"), QStringLiteral(":***@"));
        const QString rtsp =
            QString(kRtsp64).replace(QStringLiteral(":qex70964@"), QStringLiteral(":***@"));
        QCOMPARE(d.text(), QStringLiteral("rtsp://a:***@192.168.1.9:554/x\n") + snap + "\n" + rtsp +
                               "\n" + snap + "\n" + rtsp + "\n");
        QCOMPARE(d.child<QTreeWidget>("lvCam")->topLevelItemCount(), 1);
    }

    // "<未配置>" picked from the list for slot 1 and an address typed for slot 2.
    void setPickedAndTyped() {
        TerminalSim sim;
        QVERIFY(sim.start(Args(kRtsp64, kSnap64)));
        Dialog d(sim);
        QVERIFY(d.open());
        QComboBox* cam1 = d.child<QComboBox>("cbbCam1");
        cam1->setFocus();
        QTest::keyClick(cam1, Qt::Key_Down);  // 192.168.1.64, then back to <未配置>
        QTest::keyClick(cam1, Qt::Key_Up);
        QCOMPARE(cam1->currentText(), QStringLiteral("<未配置>"));
        QLineEdit* cam2 = d.child<QComboBox>("cbbCam2")->lineEdit();
        cam2->selectAll();
        QTest::keyClicks(cam2, QStringLiteral("192.168.1.65"));
        d.click("btnOk");
        const QJsonObject sent = sim.received(QStringLiteral("SetMem")).value(0);
        QCOMPARE(sent.value(QStringLiteral("rtsp1")).toString(), QString());
        QCOMPARE(sent.value(QStringLiteral("Uri1")).toString(), QString());
        QCOMPARE(
            sent.value(QStringLiteral("Uri2")).toString(),
            QStringLiteral("http://admin:qex70964@192.168.1.65/onvif-http/snapshot?Profile_1"));
        QCOMPARE(sent.value(QStringLiteral("rtsp2")).toString(),
                 QStringLiteral("rtsp://admin:qex70964@192.168.1.65:554/Streaming/Channels/1?"
                                "transportmode=unicast&profile=Profile_1"));
        QVERIFY(d.text().endsWith(QStringLiteral("\n设置参数成功！")));

        // The camera picked from the list gives its own addresses; a read puts text, not a pick.
        cam1->setFocus();
        QTest::keyClick(cam1, Qt::Key_Down);
        d.click("btnOk");
        QCOMPARE(sim.received(QStringLiteral("SetMem"))
                     .value(1)
                     .value(QStringLiteral("rtsp1"))
                     .toString(),
                 kRtsp64);
        d.click("btnReadSet");
        d.click("btnOk");
        QCOMPARE(sim.received(QStringLiteral("SetMem"))
                     .value(2)
                     .value(QStringLiteral("rtsp1"))
                     .toString(),
                 QStringLiteral("rtsp://admin:qex70964@192.168.1.64:554/Streaming/Channels/1?"
                                "transportmode=unicast&profile=Profile_1"));

        cam2->selectAll();
        QTest::keyClicks(cam2, QStringLiteral("camera"));
        d.station.prompter.answer(mb::kIdOk);
        d.click("btnOk");
        QCOMPARE(d.station.prompter.texts(),
                 QStringList{QStringLiteral("输入的IP地址不合法！camera")});
        QCOMPARE(sim.received(QStringLiteral("SetMem")).size(), 3);
    }

    void cameraPageOfSlot2() {
        TerminalSim sim;
        QVERIFY(sim.start());
        Dialog d(sim);
        QVERIFY(d.open());
        QLineEdit* cam2 = d.child<QComboBox>("cbbCam2")->lineEdit();
        cam2->selectAll();
        QTest::keyClicks(cam2, QStringLiteral("192.168.1.64"));
        d.click("btnCamByBoardEx");
        const QList<QJsonObject> execs = sim.received(QStringLiteral("EXEC"));
        QCOMPARE(execs.size(), 5);
        QCOMPARE(execs.first().value(QStringLiteral("Text")).toString(),
                 QStringLiteral("ifconfig eth0 192.168.1.15&"));
        QVERIFY(execs[2]
                    .value(QStringLiteral("Text"))
                    .toString()
                    .contains(QStringLiteral("--dport 8280 ")));
        QCOMPARE(d.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8280"))});
    }

    // A selection that begins with "{" turns the button into "发送命令", which echoes the parsed
    // command; no selection turns it back into the swipe.
    void selectionChoosesTheTest() {
        TerminalSim sim;
        QVERIFY(sim.start());
        Dialog d(sim);
        QVERIFY(d.open());
        QPlainTextEdit* mmo1 = d.child<QPlainTextEdit>("mmo1");
        mmo1->setPlainText(QStringLiteral("{ \"CMD\" : \"GetInfo\", \"Addr\":1 }"));
        QTextCursor cursor = mmo1->textCursor();
        cursor.select(QTextCursor::Document);
        mmo1->setTextCursor(cursor);
        const QPoint inside = mmo1->viewport()->rect().center();
        QTest::mouseRelease(mmo1->viewport(), Qt::LeftButton, {}, inside);
        QCOMPARE(d.child<QPushButton>("btnTest")->text(), QStringLiteral("发送命令"));
        d.click("btnTest");
        QCOMPARE(d.text().split(QLatin1Char('\n')).last(),
                 QStringLiteral("{\"CMD\":\"GetInfo\",\"Addr\":1}"));
        QCOMPARE(sim.received(QStringLiteral("CD")).size(), 0);

        cursor = mmo1->textCursor();
        cursor.clearSelection();
        mmo1->setTextCursor(cursor);
        QTest::mouseRelease(mmo1->viewport(), Qt::LeftButton, {}, inside);
        QCOMPARE(d.child<QPushButton>("btnTest")->text(), QStringLiteral("模拟刷卡"));
        d.click("btnTest");
        QVERIFY2(d.text().endsWith(QStringLiteral("\n未授权卡:12345678\nOK")),
                 qPrintable(d.text()));
        QCOMPARE(sim.received(QStringLiteral("CD")).size(), 1);
    }

    // The console opens only with the console password; then it logs in by itself, sends
    // typed keys instead of inserting them, shows the terminal's echo and erasing, and closes
    // with exit.
    void consoleBehindPassword() {
        TerminalSim sim;
        const quint16 telnetPort = StartWithConsole(sim);
        QVERIFY(telnetPort != 0);
        Dialog d(sim, telnetPort);
        QVERIFY(d.open());
        const auto telnet = [&sim](const char* name) {
            QStringList list;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                if (e.value(QStringLiteral("event")).toString() == QLatin1String(name)) {
                    list << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
                }
            }
            return list;
        };

        d.passwords = {std::nullopt, QStringLiteral("tormel58")};
        d.click("btnTelnet");  // cancelled
        d.station.prompter.answer(mb::kIdOk);
        d.click("btnTelnet");  // wrong
        QCOMPARE(d.asked, 2);
        QCOMPARE(d.station.prompter.texts(), QStringList{QStringLiteral("密码错误！")});
        QTest::qWait(300);
        QCOMPARE(telnet("connect").size(), 0);

        d.passwords = {QStringLiteral("wyrt860")};
        d.click("btnTelnet");
        QPushButton* button = d.child<QPushButton>("btnTelnet");
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("断开"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(d.text().endsWith(QStringLiteral("root@am335x:~# ")), 5000);
        QCOMPARE(telnet("login").size(), 1);
        QVERIFY(!d.text().contains(QStringLiteral("tormel58")));

        QPlainTextEdit* mmo1 = d.child<QPlainTextEdit>("mmo1");
        const QString before = d.text();
        QTest::keyClicks(mmo1, QStringLiteral("ab"));
        QCOMPARE(d.text(), before);  // not inserted here: the terminal echoes
        QTRY_COMPARE_WITH_TIMEOUT(d.text(), before + QStringLiteral("ab"), 5000);
        QTest::keyClick(mmo1, Qt::Key_Backspace);
        QTRY_COMPARE_WITH_TIMEOUT(d.text(), before + QStringLiteral("a"), 5000);
        QCOMPARE(telnet("key").size(), 2);

        d.click("btnTelnet");
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("连接"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(telnet("line").size(), 1, 5000);
        QVERIFY(telnet("line").first().contains(QStringLiteral("\"line\":\"aexit\"")));

        // Closed: typing edits the text again.
        QTest::keyClicks(mmo1, QStringLiteral("z"));
        QVERIFY(d.text().endsWith(QLatin1Char('z')));
    }

    // A console that prints without end: the output area keeps only the newest text, and after
    // "断开" nothing more of it is shown.
    void consoleFloodStaysBounded() {
        TerminalSim sim;
        const quint16 telnetPort = StartWithConsole(sim);
        QVERIFY(telnetPort != 0);
        Dialog d(sim, telnetPort);
        QVERIFY(d.open());
        QVERIFY(d.logIn());
        QVERIFY(d.text().startsWith(QStringLiteral("读取参数成功！")));

        QPlainTextEdit* mmo1 = d.child<QPlainTextEdit>("mmo1");
        QTest::keyClicks(mmo1, QStringLiteral("yes flood line 0123456789"));
        QTest::keyClick(mmo1, Qt::Key_Return);
        // The oldest text goes once the area is full; it stays within what it keeps.
        const auto firstLine = [mmo1] { return mmo1->document()->firstBlock().text(); };
        QTRY_VERIFY_WITH_TIMEOUT(firstLine() != QStringLiteral("读取参数成功！"), 20000);
        for (int turn = 0; turn < 20; ++turn) {
            QTest::qWait(50);
            QVERIFY2(mmo1->document()->characterCount() <= CameraCheckDialog::kConsoleKeep + 1,
                     qPrintable(QString::number(mmo1->document()->characterCount())));
        }
        QVERIFY(d.text().contains(QStringLiteral("flood line 0123456789\nflood line")));
        // Nor does it keep the console's output for undoing.
        QCOMPARE(mmo1->document()->availableUndoSteps(), 0);

        d.click("btnTelnet");
        QCOMPARE(d.child<QPushButton>("btnTelnet")->text(), QStringLiteral("连接"));
        const QString after = d.text();
        QTest::qWait(500);
        QCOMPARE(d.text(), after);
    }

    // The terminal ending the session itself: its last words are shown.
    void consoleEndedByTheTerminal() {
        TerminalSim sim;
        const quint16 telnetPort = StartWithConsole(sim);
        QVERIFY(telnetPort != 0);
        Dialog d(sim, telnetPort);
        QVERIFY(d.open());
        QVERIFY(d.logIn());
        QPlainTextEdit* mmo1 = d.child<QPlainTextEdit>("mmo1");
        QTest::keyClicks(mmo1, QStringLiteral("exit"));
        QTest::keyClick(mmo1, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(d.child<QPushButton>("btnTelnet")->text(), QStringLiteral("连接"),
                                  5000);
        QVERIFY2(d.text().endsWith(QStringLiteral("root@am335x:~# exit\nlogout\n")),
                 qPrintable(d.text()));
    }

    // The console belongs to the terminal it was opened for: it stays open when the dialog is shown
    // again for that terminal, and is closed when it is shown for another one.
    void consoleStaysWithItsTerminal() {
        TerminalSim first;
        const quint16 telnetPort = StartWithConsole(first);
        QVERIFY(telnetPort != 0);
        TerminalSim second;
        QVERIFY(second.start({QStringLiteral("--bind"), QStringLiteral("127.0.0.2"),
                              QStringLiteral("--machine"), QStringLiteral("SIMTERM00002"),
                              QStringLiteral("--telnet-port"), QString::number(telnetPort)}));
        QCOMPARE(second.readyPort(QStringLiteral("telnet")), telnetPort);
        Dialog d(first, telnetPort);
        const auto events = [](TerminalSim& sim, const char* name) {
            int count = 0;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                count += e.value(QStringLiteral("event")).toString() == QLatin1String(name);
            }
            return count;
        };
        const auto lines = [](TerminalSim& sim) {
            QStringList list;
            for (const QJsonObject& e : sim.events(QStringLiteral("telnet"))) {
                if (e.value(QStringLiteral("event")).toString() == QLatin1String("line")) {
                    list << e.value(QStringLiteral("line")).toString();
                }
            }
            return list;
        };
        QPushButton* button = d.child<QPushButton>("btnTelnet");
        QVERIFY(d.open());
        d.passwords = {QStringLiteral("wyrt860"), QStringLiteral("wyrt860")};
        d.click("btnTelnet");
        QTRY_COMPARE_WITH_TIMEOUT(events(first, "login"), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("断开"), 5000);
        d.click("btnCancel");
        QVERIFY(!d.dialog->isVisible());

        d.runs = 0;
        QVERIFY(d.open());
        QCOMPARE(button->text(), QStringLiteral("断开"));
        QTest::qWait(200);
        QCOMPARE(events(first, "close"), 0);
        d.click("btnCancel");

        devices::DeviceRecord other = d.station.device;
        other.machine = QStringLiteral("SIMTERM00002");
        other.name = QStringLiteral("二号门");
        other.addr = 4;
        other.ipAddr = QStringLiteral("127.0.0.2");
        other.port = second.port;
        d.station.configs->insert(other);
        d.station.net->refresh(*d.station.configs);
        d.station.selectedRow = 2;
        d.runs = 0;
        QVERIFY(d.open());
        QCOMPARE(d.dialog->terminalAddress(), QStringLiteral("127.0.0.2"));
        QCOMPARE(button->text(), QStringLiteral("连接"));
        QTRY_COMPARE_WITH_TIMEOUT(events(first, "close"), 1, 5000);
        QCOMPARE(lines(first), QStringList{QStringLiteral("exit")});

        QPlainTextEdit* mmo1 = d.child<QPlainTextEdit>("mmo1");
        QTest::keyClicks(mmo1, QStringLiteral("z"));
        QVERIFY(d.text().endsWith(QLatin1Char('z')));  // typed here, not sent anywhere
        d.click("btnTelnet");
        QTRY_COMPARE_WITH_TIMEOUT(events(second, "login"), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("断开"), 5000);
        QCOMPARE(events(first, "connect"), 1);
        QCOMPARE(lines(first), QStringList{QStringLiteral("exit")});
        QCOMPARE(events(first, "key"), 4);  // e x i t
    }

    // A console that cannot be reached ends in the error box with the system's reason.
    void consoleFailureInErrorBox() {
        TerminalSim sim;
        QVERIFY(sim.start());
        Dialog d(sim, 1);
        QVERIFY(d.open());
        d.passwords = {QStringLiteral("wyrt860")};
        d.station.prompter.expectError();
        d.click("btnTelnet");
        QTRY_COMPARE_WITH_TIMEOUT(d.station.prompter.asked().size(), 1, 5000);
        QVERIFY(d.station.prompter.asked().first().isError);
        QVERIFY(!d.station.prompter.asked().first().text.isEmpty());
        QCOMPARE(d.child<QPushButton>("btnTelnet")->text(), QStringLiteral("连接"));
    }
};

QTEST_MAIN(CameraCheckDialogTest)
#include "CameraCheckDialogTest.moc"
