#pragma once

// A terminal for record pulls on loopback: the simulator answering the pull's datagrams, and a
// real FTP server holding its photos at their terminal paths (folder D, files at D/mnt/mmc/…).

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "link/RecordPull.h"
#include "support/FtpServer.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

namespace station::test {

inline const QString kPullMachine = QStringLiteral("SIMTERM00001");
inline const QColor kPhotoColour(60, 60, 60);

class PullTerminal {
public:
    ~PullTerminal() { stop(); }

    void stop() {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            if (!m_sim.waitForFinished(5000)) {
                m_sim.kill();
                m_sim.waitForFinished(5000);
            }
        }
        m_ftp.stop();
    }

    QString ftpRoot() const { return m_ftpRoot.path(); }
    quint16 commandPort() const { return m_simPort; }
    quint16 ftpPort() const { return m_ftp.port(); }
    int ftpLogins() const { return m_ftp.logins(); }

    // A dark JPEG photo at a terminal path ("/mnt/mmc/DCIM/…"); an empty file when `empty`.
    void addPhoto(const QString& terminalPath, bool empty = false) {
        const QString path = m_ftpRoot.path() + terminalPath;
        QDir().mkpath(QFileInfo(path).path());
        if (empty) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            return;
        }
        QImage photo(320, 240, QImage::Format_RGB32);
        photo.fill(kPhotoColour);
        QVERIFY(photo.save(path, "JPEG", 90));
    }

    // Starts the FTP server on the terminal's account and the simulator offering `records`.
    void start(const QJsonArray& records, const QStringList& simOptions = {}) {
        QVERIFY(m_ftpRoot.isValid() && m_work.isValid());
        const bool listening = startFtp();
        QVERIFY2(listening, "the FTP server did not start");

        QFile file(recordsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(records).toJson());
        file.close();
        QStringList arguments{QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim"),
                              QStringLiteral("terminal"),
                              QStringLiteral("--port"),
                              QStringLiteral("0"),
                              QStringLiteral("--bind"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("--machine"),
                              kPullMachine,
                              QStringLiteral("--records"),
                              recordsPath(),
                              QStringLiteral("--log"),
                              logPath(),
                              QStringLiteral("--quiet")};
        arguments << simOptions;
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral("/usr/bin/python3"), arguments);
        QVERIFY(m_sim.waitForStarted(5000));
        QByteArray line;
        for (int i = 0; i < 100 && !line.endsWith('\n'); ++i) {
            m_sim.waitForReadyRead(100);
            line += m_sim.readLine();
        }
        // "READY terminal udp 127.0.0.1:PORT"
        QVERIFY2(line.startsWith("READY terminal udp "), line.constData());
        m_simPort = quint16(line.trimmed().split(':').last().toUInt());
        QVERIFY(m_simPort != 0);
    }

    bool startFtp() {
        return m_ftp.start(m_ftpRoot.path(), QStringLiteral("root"), QStringLiteral("tormel58"),
                           FtpServer::Access::ReadOnly);
    }

    // The messages with this command that the simulator received, in order.
    QList<QJsonObject> received(const QString& command) const {
        QList<QJsonObject> messages;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return messages;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value(QStringLiteral("dir")) == QStringLiteral("in") &&
                entry.value(QStringLiteral("cmd")) == command) {
                messages << entry.value(QStringLiteral("msg")).toObject();
            }
        }
        return messages;
    }

    link::PullEnvironment environment(const TempDataDir& data) const {
        link::PullEnvironment environment;
        environment.access.commandPort = m_simPort;
        environment.access.ftpPort = m_ftp.port();
        environment.access.ftpUser = QStringLiteral("root");
        environment.access.ftpPassword = QStringLiteral("tormel58");
        environment.photoRoot = data.filePath(QStringLiteral("PIC"));
        environment.databasePath = data.databasePath();
        return environment;
    }

private:
    QString recordsPath() const { return m_work.filePath(QStringLiteral("records.json")); }
    QString logPath() const { return m_work.filePath(QStringLiteral("terminal.log")); }

    QTemporaryDir m_ftpRoot;
    QTemporaryDir m_work;
    FtpServer m_ftp;
    QProcess m_sim;
    quint16 m_simPort = 0;
};

// A record as the simulator offers it; its key "szTime" differs from its time on purpose.
inline QJsonObject PullRecord(const QString& card, const QString& plate, const QString& ioDate,
                              const QString& szTime, const QString& img1) {
    return QJsonObject{{QStringLiteral("CardID"), card},   {QStringLiteral("PlateNo"), plate},
                       {QStringLiteral("IoDate"), ioDate}, {QStringLiteral("szTime"), szTime},
                       {QStringLiteral("TimesIdx"), 1},    {QStringLiteral("img1"), img1}};
}

// The simulator's options for a terminal that never answers a pull request.
inline const QStringList kNoPullAnswer{QStringLiteral("--no-answer-to"),
                                       QStringLiteral("GetIoData")};

// Timings that give up on such a terminal soon.
inline link::PullTimings ShortFirstWait() {
    link::PullTimings timings;
    timings.firstWaitMs = 300;
    return timings;
}

// The folder of the terminal's photos of 31 January 2024.
inline const QString kPullDay = QStringLiteral("/mnt/mmc/DCIM/20240131/");

// `count` records of that day, one a minute from 08:00, numbered from `first`: card
// "C0000001", plate "京A1", key "K1", photo "1.jpg" for number 1.
inline QJsonArray PullRecords(int count, int first = 0) {
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        records << PullRecord(
            QStringLiteral("C%1").arg(n, 7, 10, QLatin1Char('0')), QStringLiteral("京A%1").arg(n),
            QDateTime(QDate(2024, 1, 31), QTime(8, 0))
                .addSecs(60 * i)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("K%1").arg(n), kPullDay + QStringLiteral("%1.jpg").arg(n));
    }
    return records;
}

// True when the picture carries the stamp's white text near its top-left corner (the photos
// the tests serve are dark all over).
inline bool IsStamped(const QString& path) {
    const QImage picture(path);
    if (picture.isNull()) {
        return false;
    }
    for (int y = 8; y < qMin(70, picture.height()); ++y) {
        for (int x = 80; x < qMin(200, picture.width()); ++x) {
            if (qGray(picture.pixel(x, y)) > 200) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace station::test
