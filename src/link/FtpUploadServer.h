#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "link/FtpServerConfig.h"

class QTcpServer;

namespace station::link {

class FtpSession;

// The station's photo upload server: terminals log in with the one account and store photos
// into the photo store. Every connection is served event-driven in the thread this object
// lives in, which belongs to this server alone, so disk writes never delay the message servers.
class FtpUploadServer : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Started, PortTaken, NoPermission, Failed };

    explicit FtpUploadServer(FtpServerConfig config, QObject* parent = nullptr);
    ~FtpUploadServer() override;

    // Both run in the server's thread. `start` creates the photo store folder when missing.
    StartResult start();
    // Closes the listener and every connection; transfers in progress keep their partial files.
    void stop();
    bool isListening() const { return m_listener != nullptr; }
    QString lastError() const { return m_lastError; }
    // The bound port (the configured one, or the one picked for port 0).
    quint16 serverPort() const;
    int connectionCount() const { return int(m_sessions.size()); }

signals:
    // Each log-in attempt: the user name + "上传图片...".
    void statusText(const QString& text);

private:
    void onNewConnection();

    FtpServerConfig m_config;
    QTcpServer* m_listener = nullptr;
    QList<FtpSession*> m_sessions;
    QString m_lastError;
};

}  // namespace station::link
