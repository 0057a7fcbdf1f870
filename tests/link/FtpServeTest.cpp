// The photo upload server in `tripstation serve`: it comes and goes with the message servers,
// takes its port and account from the settings, and a port it cannot have leaves the message
// servers running.
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Runs curl silently (errors still shown) with a 10-second connect limit and waits up to 60
// seconds. It returns -1 if curl times out, in which case it is killed, or if curl does not exit
// normally; otherwise it returns curl's exit code.
int Curl(const QStringList& arguments) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sS"), QStringLiteral("--connect-timeout"),
                           QStringLiteral("10")} +
                   arguments);
    if (!curl.waitForFinished(60000)) {
        curl.kill();
        curl.waitForFinished();
        return -1;
    }
    return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
}

}  // namespace

class FtpServeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempDataDir> m_dir;
    quint16 m_serverPort = 0;
    quint16 m_ftpPort = 0;
    QString m_log;

    // Each case gets its own data directory, two free ports and a settings file naming the upload
    // account, plus a fresh station database. The serve log goes into that directory.
    void prepare() {
        m_dir = std::make_unique<test::TempDataDir>();
        m_serverPort = test::FreePort();
        m_ftpPort = test::FreePort();
        QVERIFY(
            m_dir->writeSettings(QStringLiteral("[Net]\nServerPort=%1\nFtpPort=%2\nFtpUser=photo\n"
                                                "FtpPassword=pw-secret-1\n")
                                     .arg(m_serverPort)
                                     .arg(m_ftpPort)));
        test::OpenFreshStation(m_dir->databasePath());
        m_log = m_dir->filePath(QStringLiteral("serve.log"));
    }

    QString log() const {
        QFile file(m_log);
        // A missing or unreadable log reads as empty text, so the QTRY checks simply keep polling
        // until the log appears.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void startServe(QProcess& serve) { QVERIFY(test::StartServe(serve, m_dir->path(), m_log)); }

    QString url(const QString& path) const {
        return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(m_ftpPort).arg(path);
    }

private slots:
    void uploadServerComesAndGoesWithServe() {
        prepare();
        const QString photo = m_dir->filePath(QStringLiteral("2.jpeg"));
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(50000, 'x'));
        file.close();
        QProcess serve;
        test::KillOnExit killer{serve};
        startServe(serve);
        // The trailing slash makes curl append the local file name, so the server receives 2.jpeg
        // under SIM000000001/2024. The check that follows finds the 50000 bytes under PIC with a
        // .png name.
        QCOMPARE(Curl({QStringLiteral("--user"), QStringLiteral("photo:pw-secret-1"),
                       QStringLiteral("-T"), photo, url(QStringLiteral("SIM000000001/2024/"))}),
                 0);
        QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("PIC/SIM000000001/2024/2.png"))).size(),
                 50000);
        // The default account is not the one configured.
        QCOMPARE(Curl({QStringLiteral("--user"), QStringLiteral("user1:tormel58"),
                       QStringLiteral("-T"), photo, url(QString())}),
                 67);
        // A user name is printed as printable text only.
        QTcpSocket forger;
        forger.connectToHost(QHostAddress::LocalHost, m_ftpPort);
        QVERIFY(forger.waitForConnected(5000));
        // Sends a user name carrying escape sequences and a bare CR, followed by a password,
        // straight over the control connection.
        forger.write("USER \x1b[31mEVIL\x1b[0m\rFAKE\r\nPASS x\r\n");
        // Three logins are logged with the upload notice: the configured account, the refused
        // default account and the forged name.
        QTRY_VERIFY(log().count(QStringLiteral("上传图片...")) == 3);
        // Escape and CR bytes in the logged name are each replaced by '?', so nothing the client
        // sends can move the cursor or rewrite the log line.
        QVERIFY(log().contains(QStringLiteral("?[31mEVIL?[0m?FAKE上传图片...")));
        QVERIFY(!log().contains(QLatin1Char('\x1b')) && !log().contains(QLatin1Char('\r')));
        QVERIFY(log().contains(QStringLiteral("photo上传图片...")));
        QVERIFY(log().contains(QStringLiteral("user1上传图片...")));
        serve.terminate();
        QVERIFY(serve.waitForFinished(10000));
        QCOMPARE(serve.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("服务已关闭！")));
        // Neither the configured nor the tried password may appear anywhere in the log.
        QVERIFY(!log().contains(QStringLiteral("pw-secret-1")));
        QVERIFY(!log().contains(QStringLiteral("tormel58")));
        // Gone with the others: nothing listens any more.
        QCOMPARE(Curl({QStringLiteral("--user"), QStringLiteral("photo:pw-secret-1"),
                       QStringLiteral("-T"), photo, url(QString())}),
                 7);
    }

    void takenUploadPortLeavesTheMessageServersRunning() {
        prepare();
        QTcpServer blocker;
        // Holding the upload port on all addresses makes the server's own listen on that port
        // fail.
        QVERIFY(blocker.listen(QHostAddress::Any, m_ftpPort));
        QProcess serve;
        test::KillOnExit killer{serve};
        startServe(serve);
        QTRY_VERIFY(log().contains(QStringLiteral("图片上传服务端口%1无法打开：").arg(m_ftpPort)));
        QCOMPARE(serve.state(), QProcess::Running);
        // The message servers answer.
        QTcpSocket terminal;
        terminal.connectToHost(QHostAddress::LocalHost, m_serverPort);
        QVERIFY(terminal.waitForConnected(5000));
        // A line-delimited JSON greeting to the message port must get a reply line carrying the
        // same command.
        terminal.write("{\"Src\":\"SIM000000001\",\"Dst\":\"MARLO\",\"CMD\":\"Hello\"}\n");
        QTRY_VERIFY(terminal.canReadLine());
        QVERIFY(terminal.readLine().contains("\"CMD\":\"Hello\""));
        serve.terminate();
        QVERIFY(serve.waitForFinished(10000));
        QCOMPARE(serve.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(FtpServeTest)
#include "FtpServeTest.moc"
