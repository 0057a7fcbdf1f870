#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include "link/FtpCommandLine.h"
#include "link/FtpPathResolver.h"
#include "link/FtpServerConfig.h"

class QTcpServer;
class QTcpSocket;

namespace station::link {

// One client of the photo upload server: its control connection, log-in, current folder and at
// most one data connection with the file it streams into. Event-driven, in the upload server's
// thread; the received bytes go to the file as they arrive and are never held whole.
class FtpSession : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 4096;
    static constexpr qint64 kDataReadBuffer = 256 * 1024;

    // Takes ownership of the connected control socket.
    FtpSession(QTcpSocket* control, const FtpServerConfig& config, QObject* parent = nullptr);
    ~FtpSession() override;

    // Ends the connection at once; a transfer in progress leaves its partial file.
    void closeNow();

signals:
    // A log-in attempt's status line text (the user name, never the password).
    void statusText(const QString& text);
    void closed();

private:
    enum class StoreKind { Replace, Unique };
    enum class DataMode { None, Passive, Active };

    void onControlReadable();
    void processLines();
    void handle(const FtpCommand& command);
    void reply(int code, const QString& text);
    void replyLines(int code, const QStringList& lines);
    void touch();

    void doPass(const QString& password);
    void doCwd(const QString& argument);
    void doType(const QString& argument);
    void doPassive(bool extended);
    void doActive(const QString& argument, bool extended);
    void doStore(const QString& argument, StoreKind kind);

    void resetData();
    void onPassiveConnection();
    void beginTransfer();
    void onDataReadable();
    void onDataClosed();
    void endTransfer(int code, const QString& text);
    void onDataWaitOver();

    QTcpSocket* m_control;
    FtpServerConfig m_config;
    FtpPathResolver m_paths;
    FtpLineReader m_lines{kMaxLineBytes};
    QHostAddress m_peer;  // the control connection's peer, IPv4 as IPv4
    QTimer m_idle;
    QTimer m_dataWait;

    QString m_user;
    bool m_userGiven = false;
    bool m_loggedIn = false;
    int m_failures = 0;
    bool m_paused = false;  // a failed log-in's delay: no commands are taken meanwhile
    bool m_closed = false;
    QString m_cwd = QStringLiteral("/");

    DataMode m_dataMode = DataMode::None;
    QTcpServer* m_passive = nullptr;
    FtpHostPort m_activeTarget;
    QTcpSocket* m_data = nullptr;  // the connected (or connecting) data socket
    bool m_dataConnected = false;
    bool m_transferring = false;  // a store was accepted; its 150 reply went out
    int m_fd = -1;
    QString m_storedName;
};

}  // namespace station::link
