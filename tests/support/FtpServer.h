#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace station::test {

// pyftpdlib serving a folder for one account on a loopback port it picks itself. Stopped when
// destroyed.
class FtpServer {
public:
    enum class Access { ReadOnly, Writable };

    FtpServer() = default;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    ~FtpServer() { stop(); }

    // False when the server did not come up and name its port within about ten seconds.
    bool start(const QString& root, const QString& user, const QString& password,
               Access access = Access::Writable);
    void stop();
    quint16 port() const { return m_port; }
    // The log-ins the server accepted so far, as its log tells them.
    int logins() const;

private:
    QTemporaryDir m_logDir;
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace station::test
