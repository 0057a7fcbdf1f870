// The camera addresses of the video and web page commands, read from a scripted terminal, and
// the spacing of the photo preview.
#include <QImage>
#include <QTest>

#include "OpsFixture.h"
#include "common/Gbk.h"
#include "ops/PhotoPreview.h"
#include "ops/VideoCommands.h"

using namespace station;
using namespace station::test;
using station::ops::PageTarget;

namespace {

// The terminal's answer to a camera value request: the asked key with `value`.
std::optional<QByteArray> CameraAnswer(const QByteArray& got, const QString& value) {
    // A request that does not parse gets no answer value.
    std::optional<link::Message> request = link::Message::Parse(got);
    if (!request) {
        return std::nullopt;
    }
    link::Message answer;
    answer.set(QStringLiteral("Src"), kTerminal);
    answer.set(QStringLiteral("CMD"), QStringLiteral("GetInfo"));
    // Only the camera keys the request asked for come back, each set to `value`; any other
    // requested key is left out of the answer.
    for (const QString& key : request->keys()) {
        if (key == QLatin1String("Uri1") || key == QLatin1String("rtsp1")) {
            answer.set(key, value);
        }
    }
    // The answer is returned GBK-encoded.
    return answer.toGbk();
}

// One value per VideoCommands call that commands() dispatches on.
enum class Command { Stream, TerminalPage, CameraPage, TerminalInBrowser, CameraInBrowser };

}  // namespace

// Registers Command with the meta-type system so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Command)

class VideoCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Two addresses are on the same subnet when their first three dotted fields match; a ":port"
    // on either side is ignored.
    void sameSubnet_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("camera with port, terminal there") << "192.168.1.64:554"
                                                          << "192.168.1.20" << true;
        QTest::newRow("other segment") << "192.168.1.64:554"
                                       << "10.0.0.20" << false;
        QTest::newRow("third field differs") << "192.168.1.64"
                                             << "192.168.2.64" << false;
        QTest::newRow("port on the other side") << "10.0.0.20"
                                                << "10.0.0.99:8181" << true;
        QTest::newRow("first field differs") << "11.0.0.20"
                                             << "10.0.0.20" << false;
    }
    void sameSubnet() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(ops::SameSubnet(a, b), same);
        // Checked in both orders, so the rule has to be symmetric.
        QCOMPARE(ops::SameSubnet(b, a), same);
    }

    // CameraHost is the host and port after '@', up to the next '/'. When camera and terminal are
    // on different subnets, StreamAddress replaces every occurrence of that host with the terminal
    // address and port 8181; otherwise the address is left unchanged.
    void streamAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("played");
        const QString camera = QStringLiteral("rtsp://admin:pw@192.168.1.64:554/h264/ch1/main");
        QTest::newRow("other segment: forwarded 8181")
            << camera << "10.0.0.20"
            << "192.168.1.64:554"
            << "rtsp://admin:pw@10.0.0.20:8181/h264/ch1/main";
        QTest::newRow("same segment: unchanged") << camera << "192.168.1.20"
                                                 << "192.168.1.64:554" << camera;
        QTest::newRow("every occurrence")
            << "rtsp://admin:pw@192.168.1.64:554/a?from=192.168.1.64:554"
            << "10.0.0.20"
            << "192.168.1.64:554"
            << "rtsp://admin:pw@10.0.0.20:8181/a?from=10.0.0.20:8181";
        QTest::newRow("no path") << "rtsp://admin:pw@192.168.1.64:554"
                                 << "10.0.0.20"
                                 << "192.168.1.64:554"
                                 << "rtsp://admin:pw@10.0.0.20:8181";
        // Without an '@' there is no host, so the address plays as given.
        QTest::newRow("no address behind @: as it is") << "rtsp://camera/live"
                                                       << "10.0.0.20"
                                                       << ""
                                                       << "rtsp://camera/live";
    }
    void streamAddress() {
        QFETCH(QString, url);
        QFETCH(QString, terminal);
        QFETCH(QString, host);
        QFETCH(QString, played);
        QCOMPARE(ops::CameraHost(url), host);
        QCOMPARE(ops::StreamAddress(url, terminal), played);
    }

    // Each command asks the selected terminal (127.0.0.1) for its camera value and opens what the
    // answer leads to.
    void commands_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("asked");  // the key of the request; empty: none sent
        QTest::addColumn<int>("where");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("told");
        using W = PageTarget::Where;
        const QString far = QStringLiteral("http://admin:pw@192.168.1.64/snap.jpg");
        const QString near = QStringLiteral("http://admin:pw@127.0.0.64/snap.jpg");
        QTest::newRow("stream forwarded")
            << Command::Stream << "rtsp://admin:pw@192.168.1.64:554/live"
            << "rtsp1" << int(W::Nothing) << "rtsp://admin:pw@127.0.0.1:8181/live" << QStringList();
        QTest::newRow("stream on the segment")
            << Command::Stream << "rtsp://admin:pw@127.0.0.7:554/live"
            << "rtsp1" << int(W::Nothing) << "rtsp://admin:pw@127.0.0.7:554/live" << QStringList();
        // An empty value gives nothing to play and raises one prompt.
        QTest::newRow("stream empty")
            << Command::Stream << ""
            << "rtsp1" << int(W::Nothing) << "" << QStringList{"不能获取相机IP地址!"};
        // The terminal page sends no request and opens the terminal's port 80 in the page window.
        QTest::newRow("terminal page") << Command::TerminalPage << far << "" << int(W::PageWindow)
                                       << "http://127.0.0.1:80" << QStringList();
        // A camera on another segment is reached through the terminal on port 8180, in the page
        // window.
        QTest::newRow("camera page forwarded")
            << Command::CameraPage << far << "Uri1" << int(W::PageWindow) << "http://127.0.0.1:8180"
            << QStringList();
        // A camera on the segment opens directly in the browser, keeping only the scheme, host and
        // any port; credentials and path are dropped.
        QTest::newRow("camera page on the segment")
            << Command::CameraPage << near << "Uri1" << int(W::Browser) << "http://127.0.0.64"
            << QStringList();
        QTest::newRow("camera page on the segment, with a port")
            << Command::CameraPage << "http://admin:pw@127.0.0.64:8080/snap.jpg"
            << "Uri1" << int(W::Browser) << "http://127.0.0.64:8080" << QStringList();
        // A host that is no camera address never reaches the browser; the page goes through the
        // terminal as for a camera elsewhere.
        for (const char* value :
             {"http://admin:pw@127.0.0.1:1@evil.example/x", "http://admin:pw@127.0.0.1:99999/x",
              "http://admin:pw@127.0.0.64 /x", "http://admin:pw@127.0.0.x/"}) {
            // Each host here is malformed: a second '@' after the port, a port above 65535, a
            // space in the host, and a non-numeric last field. Each one falls back to port 8180 in
            // the page window.
            QTest::addRow("camera page, host %s", value)
                << Command::CameraPage << QString::fromLatin1(value) << "Uri1" << int(W::PageWindow)
                << "http://127.0.0.1:8180" << QStringList();
        }
        // Opening the terminal in the browser still asks for Uri1, but it opens the terminal's
        // plain address whatever the answer is.
        QTest::newRow("terminal in browser")
            << Command::TerminalInBrowser << far << "Uri1" << int(W::Browser) << "http://127.0.0.1"
            << QStringList();
        // Opening the camera in the browser goes through the terminal's port 8180, even for a
        // camera on its segment.
        QTest::newRow("camera in browser")
            << Command::CameraInBrowser << near << "Uri1" << int(W::Browser)
            << "http://127.0.0.1:8180" << QStringList();
        // With Uri1 empty, neither browser command opens anything, and each raises one prompt.
        QTest::newRow("terminal in browser, Uri1 empty")
            << Command::TerminalInBrowser << ""
            << "Uri1" << int(W::Nothing) << "" << QStringList{"不能获取相机IP地址!"};
        QTest::newRow("camera in browser, Uri1 empty")
            << Command::CameraInBrowser << ""
            << "Uri1" << int(W::Nothing) << "" << QStringList{"不能获取相机IP地址!"};
        // A value without '@' raises the prompt but still opens the forwarded page.
        QTest::newRow("no address behind @: told, still opened")
            << Command::CameraInBrowser << "http://camera/snap.jpg"
            << "Uri1" << int(W::Browser) << "http://127.0.0.1:8180"
            << QStringList{"不能获取相机IP地址!"};
    }
    void commands() {
        QFETCH(Command, command);
        QFETCH(QString, value);
        QFETCH(QString, asked);
        QFETCH(int, where);
        QFETCH(QString, url);
        QFETCH(QStringList, told);
        // The scripted terminal answers every datagram through CameraAnswer, using this row's
        // value.
        ScriptedPeer terminal(
            [value](int, const QByteArray& got) { return CameraAnswer(got, value); });
        OpsStation station;
        station.registerTerminal(terminal.port);
        // One OK is queued per expected prompt, so every prompt the command raises gets an answer.
        for (int i = 0; i < told.size(); ++i) {
            station.prompter.answer(mb::kIdOk);
        }
        ops::VideoCommands video(*station.exchange, station.prompter);

        PageTarget target;
        QString stream;
        switch (command) {
            case Command::Stream:
                stream = video.streamToPlay();
                break;
            case Command::TerminalPage:
                target = video.terminalPage();
                break;
            case Command::CameraPage:
                target = video.cameraPage();
                break;
            case Command::TerminalInBrowser:
                target = video.terminalPageInBrowser();
                break;
            case Command::CameraInBrowser:
                target = video.cameraPageInBrowser();
                break;
        }
        if (command == Command::Stream) {
            QCOMPARE(stream, url);
        } else {
            QCOMPARE(int(target.where), where);
            // An empty expected url stands for a default QUrl.
            QCOMPARE(target.url, url.isEmpty() ? QUrl() : QUrl(url));
        }
        QCOMPARE(station.prompter.texts(), told);
        const QList<QByteArray> requests = terminal.received();
        if (asked.isEmpty()) {
            QCOMPARE(requests.size(), 0);
        } else {
            QCOMPARE(requests.size(), 1);
            // The single request carries the station's source, GetInfo, and the asked key with an
            // empty value, in that order.
            QCOMPARE(
                FromGbk(requests.first()),
                QStringLiteral("{\"Src\":\"MLX\",\"CMD\":\"GetInfo\",\"%1\":\"\"}").arg(asked));
        }
    }

    // Without a selected terminal nothing is asked and nothing opens.
    void noSelection() {
        ScriptedPeer terminal([](int, const QByteArray& got) { return CameraAnswer(got, "x@y"); });
        OpsStation station;
        station.registerTerminal(terminal.port);
        // -1 means no terminal row is selected.
        station.selectedRow = -1;
        // Two OKs are queued, one for the prompt from each command called below.
        station.prompter.answer(mb::kIdOk);
        station.prompter.answer(mb::kIdOk);
        ops::VideoCommands video(*station.exchange, station.prompter);
        QCOMPARE(video.streamToPlay(), QString());
        QCOMPARE(int(video.cameraPage().where), int(PageTarget::Where::Nothing));
        QCOMPARE(station.prompter.texts(), (QStringList{"请先选择设备!", "请先选择设备!"}));
        // Nothing was sent to the terminal.
        QCOMPARE(terminal.received().size(), 0);
    }

    // Offers within 7 seconds of the last preview are dropped; so are offers while the player
    // plays and photos that are not there, which leave the spacing as it was.
    void photoPreviewSpacing() {
        // Real JPEG files are needed, because a path with no file behind it is refused.
        TempDataDir dir;
        const QString first = dir.filePath(QStringLiteral("first.jpg"));
        const QString second = dir.filePath(QStringLiteral("second.jpg"));
        for (const QString& path : {first, second}) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(path, "JPG"));
        }
        FakeClock clock;
        bool busy = false;
        QStringList opened;
        // The busy callback plays the part of the player, and `opened` records each photo shown.
        ops::PhotoPreview preview(
            clock, [&busy] { return busy; }, [&opened](const QString& path) { opened << path; });
        // Builds a STORE record whose dst_img1 names the photo, the form offerRecord reads.
        const auto notice = [](const QString& path) {
            link::Message message;
            message.set(QStringLiteral("CMD"), QStringLiteral("STORE"));
            message.set(QStringLiteral("dst_img1"), path);
            return message.toText();
        };

        QVERIFY(preview.offerRecord(notice(first)));  // the first time always
        clock.advance(3);
        QVERIFY(!preview.offerRecord(notice(second)));
        clock.advance(3);  // 6 s
        // At 6 s this is still inside the 7-second spacing, so a plain offer is dropped too.
        QVERIFY(!preview.offer(second));
        QCOMPARE(opened, QStringList{first});
        clock.advance(1);  // 7 s
        // At 7 s the spacing has passed, but the player is busy.
        busy = true;
        QVERIFY(!preview.offer(second));
        busy = false;
        // A missing photo and a record that does not parse are dropped as well.
        QVERIFY(!preview.offer(dir.filePath(QStringLiteral("missing.jpg"))));
        QVERIFY(!preview.offerRecord(QStringLiteral("no message")));
        // None of the dropped offers restarted the spacing, so this offer opens at 7 s, counted
        // from the first preview.
        QVERIFY(preview.offerRecord(notice(second)));
        QCOMPARE(opened, (QStringList{first, second}));
        // The spacing now runs from 7 s: at 13 s the offer is dropped, and at 14 s it opens.
        clock.advance(6);
        QVERIFY(!preview.offer(first));
        clock.advance(1);
        QVERIFY(preview.offer(first));
        QCOMPARE(opened, (QStringList{first, second, first}));
    }
};

QTEST_GUILESS_MAIN(VideoCommandsTest)
#include "VideoCommandsTest.moc"
