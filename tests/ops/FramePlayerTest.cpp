// The stream player: a camera stream served on loopback is decoded to pictures, a photo opens
// as one picture, and what cannot be played is said why.
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include "RtspSource.h"
#include "ops/FramePlayer.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::test;
using station::ops::FramePlayer;

namespace {

// A loopback port nobody listens on.
quint16 ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// One second of silence as a WAV file: a file FFmpeg opens that has no picture.
QByteArray SilentWav() {
    const quint32 rate = 8000;
    const QByteArray samples(int(rate) * 2, '\0');
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) {
        wav.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4);
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2);
    };
    u32(36 + quint32(samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    return wav + samples;
}

bool Colourful(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class FramePlayerTest : public QObject {
    Q_OBJECT

private slots:
    void decodesRtspStream() {
        RtspSource source;
        START_RTSP_SOURCE(source);
        FramePlayer player;
        QSignalSpy frames(&player, &FramePlayer::frameReady);
        QSignalSpy failures(&player, &FramePlayer::failed);
        player.play(source.address());
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 20000);
        const QImage last = frames.last().first().value<QImage>();
        QCOMPARE(last.size(), QSize(320, 240));
        QVERIFY(Colourful(last));
        QVERIFY(player.isPlaying());

        player.stop();
        QVERIFY(!player.isPlaying());
        QCOMPARE(failures.size(), 0);
    }

    // Odd sizes too: the scaler writes whole rows however wide the picture is.
    void opensPhoto_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("64x48") << QSize(64, 48);
        QTest::newRow("72x54") << QSize(72, 54);
        QTest::newRow("33x17") << QSize(33, 17);
    }
    void opensPhoto() {
        QFETCH(QSize, size);
        TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QImage photo(size, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QVERIFY(photo.save(path, "JPG"));
        FramePlayer player;
        QSignalSpy frames(&player, &FramePlayer::frameReady);
        QSignalSpy finished(&player, &FramePlayer::finished);
        player.play(path, FramePlayer::Source::PhotoFile);
        QVERIFY(finished.wait(5000) || finished.size() == 1);
        QCOMPARE(frames.size(), 1);
        const QImage shown = frames.first().first().value<QImage>();
        QCOMPARE(shown.size(), size);
        const QRgb centre = shown.pixel(size.width() / 2, size.height() / 2);
        QVERIFY(qRed(centre) > 200 && qGreen(centre) < 60);
        QVERIFY(!player.isPlaying());
    }

    void failures_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<FramePlayer::Source>("source");
        QTest::addColumn<QString>("reason");
        const auto camera = FramePlayer::Source::Camera;
        const auto photoFile = FramePlayer::Source::PhotoFile;
        TempDataDir* dir = &m_dir;
        const QString empty = dir->filePath(QStringLiteral("empty.jpg"));
        QFile(empty).open(QIODevice::WriteOnly);
        const QString sound = dir->filePath(QStringLiteral("sound.wav"));
        QFile file(sound);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SilentWav());
        file.close();
        QTest::newRow("nobody listens")
            << QStringLiteral("rtsp://admin:secret@127.0.0.1:%1/live").arg(ClosedPort()) << camera
            << "无法打开视频（Connection refused）";
        // Takes the connection and says nothing.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        QTest::newRow("nobody answers")
            << QStringLiteral("rtsp://admin:secret@127.0.0.1:%1/live").arg(m_silent.serverPort())
            << camera << "无法打开视频（超时）";
        QTest::newRow("empty file")
            << empty << photoFile << "无法打开视频（Invalid data found when processing input）";
        QTest::newRow("no picture") << sound << photoFile << "视频中没有画面";
        // A camera address from a terminal never opens the station's files.
        const QString photo = dir->filePath(QStringLiteral("photo.jpg"));
        QVERIFY(QImage(32, 24, QImage::Format_RGB32).save(photo, "JPG"));
        const QString refused = QStringLiteral("无法打开视频（Invalid argument）");
        QTest::newRow("camera names a file") << photo << camera << refused;
        QTest::newRow("camera names a file URL")
            << QUrl::fromLocalFile(photo).toString() << camera << refused;
        QTest::newRow("camera names a list of files")
            << QStringLiteral("concat:%1|%1").arg(photo) << camera << refused;
        QTest::newRow("photo names the network")
            << QStringLiteral("rtsp://127.0.0.1:%1/live").arg(ClosedPort()) << photoFile << refused;
    }
    void failures() {
        QFETCH(QString, address);
        QFETCH(FramePlayer::Source, source);
        QFETCH(QString, reason);
        FramePlayer player;
        QSignalSpy failures(&player, &FramePlayer::failed);
        QSignalSpy frames(&player, &FramePlayer::frameReady);
        QSignalSpy finished(&player, &FramePlayer::finished);
        player.play(address, source);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), reason);
        QCOMPARE(frames.size(), 0);
        QVERIFY(!player.isPlaying());
    }

private:
    TempDataDir m_dir;    // the files of failures_data
    QTcpServer m_silent;  // a stream that never answers
};

QTEST_GUILESS_MAIN(FramePlayerTest)
#include "FramePlayerTest.moc"
