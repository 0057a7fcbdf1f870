// The network page's video and web page commands, clicked as the operator does: the stream
// plays in pnlRtsp and stops on the question, an unplayable stream says why, new records'
// photos are previewed, and the pages open in the page window or the browser.
#include <unistd.h>

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "NetPageFixture.h"
#include "RtspSource.h"
#include "devices/ui/NetPage.h"
#include "ops/FramePlayer.h"
#include "ops/VideoCommands.h"
#include "ops/ui/NetCommands.h"
#include "ops/ui/NetVideo.h"
#include "ops/ui/ShowVideoWindow.h"
#include "ops/ui/VideoPanel.h"

using namespace station;
using namespace station::test;
using station::ops::ui::NetVideo;
using station::ops::ui::ShowVideoWindow;

namespace {

// A terminal that answers every camera value request with `value`.
ScriptedPeer::Script CameraValue(const QString& value) {
    return [value](int, const QByteArray& got) -> std::optional<QByteArray> {
        std::optional<link::Message> request = link::Message::Parse(got);
        if (!request) {
            return std::nullopt;
        }
        link::Message answer = *request;
        answer.set(QStringLiteral("Src"), kTerminal);
        for (const QString& key : {QStringLiteral("Uri1"), QStringLiteral("rtsp1")}) {
            if (request->contains(key)) {
                answer.set(key, value);
            }
        }
        return answer.toGbk();
    };
}

// The network page with its commands as the window builds it, over a scripted terminal.
struct Page : NetPageDriver {
    explicit Page(OpsStation& station)
        : NetPageDriver(station), commands(*station.exchange, station.prompter) {
        new ops::ui::NetCommands(page, *station.commands, *station.transfer, station.prompter,
                                 station.clock);
        video = new NetVideo(page, commands, station.prompter, station.clock);
        video->setBrowserOpener([this](const QUrl& url) { browsed << url; });
        video->setWindowRunner(
            [this](ShowVideoWindow& window) { shown << window.browser()->url(); });
        page.resize(900, 600);
        page.show();
    }
    ops::ui::VideoPanel& panel() { return *video->panel(); }

    ops::VideoCommands commands;
    NetVideo* video = nullptr;
    QList<QUrl> browsed;
    QList<QUrl> shown;
};

// Answers every HTTP request on loopback with one small page.
class PageServer {
public:
    explicit PageServer(const QByteArray& html) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, html] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, html] {
                    if (!socket->readAll().contains("\r\n\r\n")) {
                        return;
                    }
                    socket->write(
                        "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        "Connection: close\r\nContent-Length: " +
                        QByteArray::number(html.size()) + "\r\n\r\n" + html);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
    }

private:
    QTcpServer m_server;
};

}  // namespace

class NetVideoTest : public QObject {
    Q_OBJECT

public:
    // The browser's renderer refuses to start as root inside its sandbox.
    static void initMain() {
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private slots:
    void controls() {
        OpsStation station;
        station.registerTerminal(9092);
        Page page(station);
        QVERIFY(QTest::qWaitForWindowExposed(&page.page));
        const QList<QPair<const char*, QString>> buttons{
            {"btRtsp", QStringLiteral("打开视频")},
            {"btHttp", QStringLiteral("设备主页")},
            {"btCamHttp", QStringLiteral("相机主页")},
        };
        for (const auto& [name, text] : buttons) {
            auto* button = page.page.findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QCOMPARE(button->text(), text);
            QVERIFY2(button->isVisible(), name);
        }
        QWidget* panel = page.page.findChild<QWidget*>(QStringLiteral("pnlRtsp"));
        QVERIFY(panel);
        QVERIFY(!panel->isVisible());  // the list has the room until something plays
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("VlcPlayer1")));
        QStringList menu;
        for (QAction* action : page.page.moreMenu()->actions()) {
            menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(menu, (QStringList{"浏览器中打开设备主页", "浏览器中打开相机主页", "-",
                                    "获取设备信息", "同步电脑时间到设备", "-", "重新读取设备数据",
                                    "服务器连接模式", "刷新(&R)"}));
    }

    // 打开视频 plays the camera's stream; a second click asks, and only Yes stops it.
    void playAndStop() {
        RtspSource source;
        START_RTSP_SOURCE(source);
        ScriptedPeer terminal(CameraValue(source.address()));
        OpsStation station;
        station.registerTerminal(terminal.port);
        Page page(station);
        QVERIFY(page.select(1));

        page.click("btRtsp");
        QVERIFY(page.panel().isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(page.panel().picture().size(), QSize(320, 240), 20000);
        QVERIFY(page.panel().player().isPlaying());
        QCOMPARE(terminal.received().size(), 1);

        station.prompter.answer(mb::kIdNo);
        page.click("btRtsp");
        QCOMPARE(station.prompter.asked().size(), 1);
        QCOMPARE(station.prompter.asked().last().text, QStringLiteral("正在播放，是否停止?"));
        QCOMPARE(station.prompter.asked().last().caption, QStringLiteral("确认"));
        QVERIFY(page.panel().player().isPlaying());
        QSignalSpy frames(&page.panel().player(), &ops::FramePlayer::frameReady);
        QVERIFY(frames.wait(5000));  // still playing

        station.prompter.answer(mb::kIdYes);
        page.click("btRtsp");
        QCOMPARE(station.prompter.asked().size(), 2);
        QVERIFY(!page.panel().player().isPlaying());
        QCOMPARE(terminal.received().size(), 1);  // the questions asked nothing of the terminal
        QCOMPARE(page.panel().info(), QString());
        QVERIFY(!page.panel().isVisible());
        QVERIFY(page.panel().picture().isNull());
    }

    // A stream that cannot be played says why in the panel; no box, no download question.
    void unplayableStreamSaysWhy() {
        quint16 closed = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            closed = probe.serverPort();
        }
        ScriptedPeer terminal(
            CameraValue(QStringLiteral("rtsp://admin:secret@127.0.0.1:%1/live").arg(closed)));
        OpsStation station;
        station.registerTerminal(terminal.port);
        Page page(station);
        QVERIFY(page.select(1));
        page.click("btRtsp");
        QTRY_COMPARE_WITH_TIMEOUT(page.panel().info(),
                                  QStringLiteral("无法打开视频（Connection refused）"), 10000);
        QVERIFY(page.panel().findChild<QWidget*>(QStringLiteral("lbRtspInfo"))->isVisible());
        QVERIFY(!page.panel().player().isPlaying());
        QCOMPARE(station.prompter.asked().size(), 0);
    }

    // A record notice's photo shows in the panel; the next notice within 7 seconds does not.
    void recordPhotoPreview() {
        OpsStation station;
        station.registerTerminal(9092);
        Page page(station);
        const QString first = station.dir.filePath(QStringLiteral("first.jpg"));
        const QString second = station.dir.filePath(QStringLiteral("second.jpg"));
        QVERIFY(QImage(64, 48, QImage::Format_RGB32).save(first, "JPG"));
        QVERIFY(QImage(80, 60, QImage::Format_RGB32).save(second, "JPG"));
        const auto notice = [](const QString& path) {
            link::Message message;
            message.set(QStringLiteral("Info"), QStringLiteral("新记录"));
            message.set(QStringLiteral("dst_img1"), path);
            return message.toText();
        };
        page.video->offerRecordPhoto(notice(first));
        QTRY_COMPARE_WITH_TIMEOUT(page.panel().picture().size(), QSize(64, 48), 5000);
        QVERIFY(page.panel().isVisible());
        QTRY_VERIFY(!page.panel().player().isPlaying());
        station.clock.advance(5);
        page.video->offerRecordPhoto(notice(second));
        QTest::qWait(300);
        QCOMPARE(page.panel().picture().size(), QSize(64, 48));
        station.clock.advance(2);
        page.video->offerRecordPhoto(notice(second));
        QTRY_COMPARE_WITH_TIMEOUT(page.panel().picture().size(), QSize(80, 60), 5000);
    }

    // Where each page command opens what: the page window or the default browser.
    void pages_data() {
        QTest::addColumn<QString>("uri1");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<QUrl>>("shown");
        QTest::addColumn<QList<QUrl>>("browsed");
        const QString far = QStringLiteral("http://admin:pw@192.168.1.64/snap.jpg");
        const QString near = QStringLiteral("http://admin:pw@127.0.0.64/snap.jpg");
        QTest::newRow("设备主页") << far << "btHttp" << QList<QUrl>{QUrl("http://127.0.0.1:80")}
                                  << QList<QUrl>();
        QTest::newRow("相机主页 forwarded")
            << far << "btCamHttp" << QList<QUrl>{QUrl("http://127.0.0.1:8180")} << QList<QUrl>();
        QTest::newRow("相机主页 on the segment")
            << near << "btCamHttp" << QList<QUrl>() << QList<QUrl>{QUrl("http://127.0.0.64")};
        QTest::newRow("浏览器中打开设备主页")
            << far << "muMlxByBrowser" << QList<QUrl>() << QList<QUrl>{QUrl("http://127.0.0.1")};
        QTest::newRow("浏览器中打开相机主页") << near << "muOpenByBrowser" << QList<QUrl>()
                                              << QList<QUrl>{QUrl("http://127.0.0.1:8180")};
        QTest::newRow("Uri1 empty") << ""
                                    << "muOpenByBrowser" << QList<QUrl>() << QList<QUrl>();
    }
    void pages() {
        QFETCH(QString, uri1);
        QFETCH(QString, control);
        QFETCH(QList<QUrl>, shown);
        QFETCH(QList<QUrl>, browsed);
        ScriptedPeer terminal(CameraValue(uri1));
        OpsStation station;
        station.registerTerminal(terminal.port);
        if (uri1.isEmpty()) {
            station.prompter.answer(mb::kIdOk);  // 不能获取相机IP地址!
        }
        Page page(station);
        QVERIFY(page.select(1));
        if (control.startsWith(QLatin1String("bt"))) {
            page.click(qPrintable(control));
        } else {
            page.trigger(qPrintable(control));
        }
        QCOMPARE(page.shown, shown);
        QCOMPARE(page.browsed, browsed);
        QCOMPARE(station.prompter.pendingAnswers(), 0);
    }

    // The page window shows a page served on loopback and keeps it between showings.
    void pageWindowLoadsPage() {
        PageServer server(
            QByteArrayLiteral("<html><head><title>终端主页</title></head><body>MLX</body></html>"));
        ShowVideoWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("TfrmShowVideo"));
        QCOMPARE(window.windowTitle(), QStringLiteral("设备、相机页面或照片"));
        QCOMPARE(window.browser()->objectName(), QStringLiteral("WebBrowser1"));
        QSignalSpy loaded(window.browser(), &QWebEngineView::loadFinished);
        window.navigate(server.url());
        window.show();
        // Room for the page even where nothing maximizes the window.
        const QSize screen = window.screen()->availableSize();
        QVERIFY2(window.width() >= screen.width() / 2 && window.height() >= screen.height() / 2,
                 qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
        QCOMPARE(loaded.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(window.browser()->title(), QStringLiteral("终端主页"), 5000);
        window.hide();
        window.show();
        QCOMPARE(window.browser()->url(), server.url());
    }
};

QTEST_MAIN(NetVideoTest)
#include "NetVideoTest.moc"
