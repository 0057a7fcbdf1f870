// SIGTERM while a box or the record pull's progress dialog is open: the box ends as its cancel
// would, its wait returns, then the window closes as usual (servers off) and the event loop ends.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>

#include "AssembledWindow.h"
#include "app/UnixSignalWatcher.h"
#include "app/ui/MainWindow.h"
#include "app/ui/StationShutdown.h"
#include "app/ui/WidgetPrompter.h"
#include "db/StationSchema.h"
#include "devices/NetListModel.h"
#include "devices/ui/NetPage.h"
#include "link/PullFixture.h"
#include "support/TempDataDir.h"

using namespace station;
using station::ui::Page;

namespace {

struct StationData {
    StationData() { database = test::OpenFreshStation(dir.databasePath()); }

    test::TempDataDir dir;
    ui::WidgetPrompter prompter;  // real modal boxes
    std::unique_ptr<db::Database> database;
};

// In server mode, as the program assembles it, with the station's real prompter.
struct Station : StationData, test::AssembledWindow {
    Station() : AssembledWindow(dir, *database, prompter, true) {}
};

bool Listening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

QStringList VisibleModals() {
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isModal()) {
            names << QString::fromLatin1(widget->metaObject()->className());
        }
    }
    return names;
}

// Names every box and dialog as it shows (a message box by its text, an input box by its
// prompt, others by object name) and hands it to `onShown` once its own wait runs.
class ModalWatch : public QObject {
public:
    ModalWatch() { qApp->installEventFilter(this); }
    ~ModalWatch() override { qApp->removeEventFilter(this); }

    QStringList shown;
    std::function<void(QWidget*)> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || !widget || !widget->isWindow() || !widget->isModal()) {
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            shown << box->text();
        } else if (auto* input = qobject_cast<QInputDialog*>(widget)) {
            shown << input->labelText();
        } else if (qobject_cast<QFileDialog*>(widget)) {
            shown << widget->windowTitle();
        } else {
            shown << widget->objectName();
        }
        QTimer::singleShot(0, this, [this, guarded = QPointer<QWidget>(widget)] {
            if (guarded && onShown) {
                onShown(guarded);
            }
        });
        return false;
    }
};

enum class Kind { Message, Text, FileName };

const QString kAsked = QStringLiteral("请输入新IP地址");

// Opens one box through the prompter; its answer, -1 for no text or no file name.
int Ask(Prompter& prompter, Kind kind, unsigned flags) {
    switch (kind) {
        case Kind::Message:
            return prompter.showMessage({QStringLiteral("确认"), kAsked, flags});
        case Kind::Text:
            return prompter.askText(QStringLiteral("设置IP"), kAsked,
                                    QStringLiteral("169.254.10.24"))
                       ? 0
                       : -1;
        case Kind::FileName:
            return prompter.askSaveFileName(kAsked, {QStringLiteral("Excel (*.xls)")}, nullptr)
                           .isEmpty()
                       ? -1
                       : 0;
    }
    return -2;
}

// SIGTERM wired as the program wires it, and what the window's close sequence saw when it ran.
struct ShutdownRun {
    explicit ShutdownRun(Station& station) : shutdown(*station.window) {
        QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &shutdown,
                         &ui::StationShutdown::request);
        station.window->closeSequence().add(QStringLiteral("test probe"), [this] {
            closeRan = true;
            operatorWaitReturnedAtClose = operatorWaitReturned;
            modalsAtClose = VisibleModals();
        });
    }

    // Starts `operatorAction` (which opens boxes) from the application's loop and runs that loop;
    // its exit code (99: it did not end on its own).
    int run(const std::function<void()>& operatorAction) {
        QTimer::singleShot(0, &shutdown, [this, operatorAction] {
            operatorAction();
            operatorWaitReturned = true;
        });
        return runLoop();
    }
    int runLoop() {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);
        return shutdown.runEventLoop();
    }

    UnixSignalWatcher signalWatcher;
    ui::StationShutdown shutdown;
    bool operatorWaitReturned = false;
    bool closeRan = false;
    bool operatorWaitReturnedAtClose = false;
    QStringList modalsAtClose;
};

}  // namespace

Q_DECLARE_METATYPE(Kind)

class StationShutdownTest : public QObject {
    Q_OBJECT

private slots:
    // Each kind of box the prompter opens, and its answer; -1: no text, no file name.
    void terminationEndsTheOpenBoxFirst_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("expected");
        QTest::newRow("information")
            << Kind::Message << unsigned(mb::kIconInformation) << mb::kIdOk;
        QTest::newRow("yes/no") << Kind::Message << (mb::kYesNo | mb::kIconQuestion) << mb::kIdNo;
        QTest::newRow("yes/no/cancel")
            << Kind::Message << (mb::kYesNoCancel | mb::kIconQuestion) << mb::kIdCancel;
        QTest::newRow("ok/cancel")
            << Kind::Message << (mb::kOkCancel | mb::kIconWarning) << mb::kIdCancel;
        QTest::newRow("address input box") << Kind::Text << 0u << -1;
        QTest::newRow("save file dialog") << Kind::FileName << 0u << -1;
    }
    void terminationEndsTheOpenBoxFirst() {
        QFETCH(Kind, kind);
        QFETCH(unsigned, flags);
        QFETCH(int, expected);
        Station station;
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        QVERIFY(Listening(station.port));

        ModalWatch watch;
        watch.onShown = [](QWidget*) { ::raise(SIGTERM); };
        std::optional<int> answer;
        ShutdownRun run(station);
        const int exitCode = run.run([&] { answer = Ask(station.prompter, kind, flags); });

        QCOMPARE(exitCode, 0);
        QCOMPARE(watch.shown, QStringList{kAsked});
        QCOMPARE(answer, expected);
        QVERIFY(run.closeRan);
        QVERIFY(run.operatorWaitReturnedAtClose);
        QCOMPARE(run.modalsAtClose, QStringList());
        QVERIFY(!station.window->isVisible());
        QVERIFY(!Listening(station.port));
    }

    // A box before the application's loop runs (as the screen check's at start-up): it ends at
    // once, the window stays until the loop runs, then closes.
    void requestBeforeTheLoopRunsWaitsForIt() {
        Station station;
        ShutdownRun run(station);
        ModalWatch watch;
        watch.onShown = [](QWidget*) { ::raise(SIGTERM); };
        // Should the box stay, end it later so the checks below fail instead of waiting here.
        QTimer unstick;
        unstick.setSingleShot(true);
        QObject::connect(&unstick, &QTimer::timeout, [] {
            if (QApplication::activeModalWidget()) {
                QApplication::activeModalWidget()->close();
            }
        });
        unstick.start(10000);
        QCOMPARE(Ask(station.prompter, Kind::Message, mb::kYesNo), mb::kIdNo);
        QVERIFY(unstick.isActive());
        QCOMPARE(watch.shown, QStringList{kAsked});
        QVERIFY(run.shutdown.isRequested());
        QVERIFY(!run.closeRan);
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        QVERIFY(Listening(station.port));

        QCOMPARE(run.runLoop(), 0);
        QVERIFY(run.closeRan);
        QCOMPARE(run.modalsAtClose, QStringList());
        QVERIFY(!station.window->isVisible());
        QVERIFY(!Listening(station.port));
    }

    // "读取记录", Yes (direct), then SIGTERM while the progress dialog shows: the pull stops as
    // by "停止" (no time-out), its count box ends too, then the window closes.
    void terminationStopsTheForegroundPull() {
        test::PullTerminal terminal;
        terminal.start(QJsonArray(), test::kNoPullAnswer);  // the pull would wait 3 s
        Station station;
        station.database->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr, IPAddr) VALUES (?, ?, ?, ?)"),
            {test::kPullMachine, QStringLiteral("二号门"), 2, QStringLiteral("127.0.0.1")});
        station.settings.setValue(QStringLiteral("Terminal/CommandPort"), terminal.commandPort());
        station.settings.setValue(QStringLiteral("Terminal/FtpPort"), terminal.ftpPort());
        station.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(station.window.get()));
        QVERIFY(Listening(station.port));
        station.window->ShowPage(Page::Net);
        auto* net = static_cast<devices::ui::NetPage*>(station.window->page(Page::Net));
        auto* button = net->findChild<QPushButton*>(QStringLiteral("btCapture"));
        QVERIFY(button);
        net->list()->setCurrentIndex(net->model()->index(1));

        const QString question = QStringLiteral("直接读取记录还是放入后台读取?");
        ModalWatch watch;
        watch.onShown = [&question](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->text() == question) {
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            } else if (qobject_cast<QProgressDialog*>(widget)) {
                ::raise(SIGTERM);
            }
        };
        ShutdownRun run(station);
        const int exitCode = run.run([button] { QTest::mouseClick(button, Qt::LeftButton); });

        QCOMPARE(exitCode, 0);
        QCOMPARE(watch.shown, QStringList({question, QStringLiteral("fmPullProgress"),
                                           QStringLiteral("共读取 0 条数据!")}));
        QCOMPARE(terminal.received(QStringLiteral("GetIoData")).size(), 1);
        QVERIFY(run.closeRan);
        QVERIFY(run.operatorWaitReturnedAtClose);
        QCOMPARE(run.modalsAtClose, QStringList());
        QVERIFY(!station.window->isVisible());
        QVERIFY(!Listening(station.port));
    }
};

QTEST_MAIN(StationShutdownTest)
#include "StationShutdownTest.moc"
