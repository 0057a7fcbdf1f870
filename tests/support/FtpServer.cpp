/*
 * Runs pyftpdlib under python3 as a child process on loopback, asking for port 0, then polls the
 * merged output log until the server names the port it chose; start stores that port in m_port for
 * port(). logins counts acceptance lines in the same log, so it is only meaningful after start and
 * reflects only what the server has already written out. stop asks the process to end, kills it
 * after five seconds, and the destructor calls stop.
 */
#include "support/FtpServer.h"

#include <QFile>
#include <QThread>

namespace station::test {

bool FtpServer::start(const QString& root, const QString& user, const QString& password,
                      Access access) {
    // The log goes to a file: a pipe nobody reads would stop the server once full.
    const QString logPath = m_logDir.filePath(QStringLiteral("ftp.log"));
    // Port 0 lets the server choose a free port, so the real port has to be read back from the log
    // below.
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("pyftpdlib"),
                          QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"), QStringLiteral("0"),
                          QStringLiteral("-d"), root,
                          QStringLiteral("-u"), user,
                          QStringLiteral("-P"), password};
    if (access == Access::Writable) {
        arguments << QStringLiteral("-w");
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logPath);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(5000)) {
        return false;
    }
    // "... >>> starting FTP server on 127.0.0.1:PORT, pid=N <<<"
    static const QByteArray marker = "starting FTP server on 127.0.0.1:";
    // 200 polls of 50 ms give about ten seconds; the loop also gives up as soon as the process has
    // exited, so a server that dies at once fails quickly instead of waiting out the time.
    for (int i = 0; i < 200 && m_process.state() == QProcess::Running; ++i) {
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            const qsizetype at = text.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : text.indexOf(',', at);
            if (end > at) {
                m_port = quint16(text.mid(at + marker.size(), end - at - marker.size()).toUInt());
                // A slice that is not a number converts to 0, and that counts as a failed start.
                return m_port != 0;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

int FtpServer::logins() const {
    QFile log(m_logDir.filePath(QStringLiteral("ftp.log")));
    // A log that cannot be opened, as before start, counts as no logins.
    if (!log.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "... USER 'root' logged in."
    return int(log.readAll().count("' logged in."));
}

void FtpServer::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

}  // namespace station::test
