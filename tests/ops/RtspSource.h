// A camera stream on loopback: tests/ops/rtsp-source, which has ffmpeg encode a test picture
// and serves it over RTSP.
#pragma once

#include <QProcess>
#include <QString>

namespace station::test {

class RtspSource {
public:
    ~RtspSource() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // Empty when it serves; else why not ("NOENCODER codec": ffmpeg lacks the encoder).
    QString start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(STATION_SOURCE_DIR "/tests/ops/rtsp-source")});
        if (!m_process.waitForStarted(5000)) {
            return QStringLiteral("rtsp-source did not start");
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(15000)) {
                return QStringLiteral("rtsp-source said nothing");
            }
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("READY rtsp "))) {
            return line;
        }
        port = quint16(line.section(QLatin1Char(' '), -1).toUInt());
        return port ? QString() : line;
    }
    // The stream's address with a camera's account in it.
    QString address(const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("rtsp://admin:secret@%1:%2/live").arg(host).arg(port);
    }

    quint16 port = 0;

private:
    QProcess m_process;
};

// Skips only when this machine's ffmpeg has no H.264 encoder; any other trouble fails.
#define START_RTSP_SOURCE(source)                                                                 \
    do {                                                                                          \
        const QString reason = (source).start();                                                  \
        if (reason.startsWith(QLatin1String("NOENCODER"))) {                                      \
            QSKIP(qPrintable(QStringLiteral("ffmpeg cannot encode the test stream: ") + reason)); \
        }                                                                                         \
        QVERIFY2(reason.isEmpty(), qPrintable(reason));                                           \
    } while (false)

}  // namespace station::test
