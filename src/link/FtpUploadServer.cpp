/*
 * Listens for upload clients and keeps one FtpSession per accepted socket, each with its own copy
 * of the config. A session's closed signal removes it from the list and deletes it later. start
 * does nothing while already listening, and stop tears down the listener and every session, so the
 * pair can be called again.
 */
#include "link/FtpUploadServer.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include "link/FtpSession.h"

namespace station::link {

FtpUploadServer::FtpUploadServer(FtpServerConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {}

FtpUploadServer::~FtpUploadServer() {
    stop();
}

FtpUploadServer::StartResult FtpUploadServer::start() {
    if (m_listener) {
        return StartResult::Started;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_config.photoRoot)) {
        m_lastError = QStringLiteral("cannot create %1").arg(m_config.photoRoot);
        return StartResult::Failed;
    }
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(m_config.address, m_config.port)) {
        m_lastError = m_listener->errorString();
        const QAbstractSocket::SocketError error = m_listener->serverError();
        delete m_listener;
        m_listener = nullptr;
        // Only permission and address-in-use errors get a result of their own; every other listen
        // error is Failed.
        switch (error) {
            case QAbstractSocket::SocketAccessError:
                return StartResult::NoPermission;
            case QAbstractSocket::AddressInUseError:
                return StartResult::PortTaken;
            default:
                return StartResult::Failed;
        }
    }
    connect(m_listener, &QTcpServer::newConnection, this, &FtpUploadServer::onNewConnection);
    return StartResult::Started;
}

void FtpUploadServer::stop() {
    if (m_listener) {
        m_listener->close();
        delete m_listener;
        m_listener = nullptr;
    }
    // The list is copied and cleared, and each session is cut from this object, so the closed
    // signal from closeNow reaches no handler that would remove or deleteLater a session deleted
    // right after.
    const QList<FtpSession*> sessions = m_sessions;
    m_sessions.clear();
    for (FtpSession* session : sessions) {
        session->disconnect(this);
        session->closeNow();
        delete session;
    }
}

quint16 FtpUploadServer::serverPort() const {
    return m_listener ? m_listener->serverPort() : 0;
}

void FtpUploadServer::onNewConnection() {
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // Past the limit the socket gets one 421 line and a graceful close, and deletes itself
        // once disconnected.
        if (m_sessions.size() >= m_config.maxConnections) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("421 Too many connections, try again later.\r\n");
            socket->disconnectFromHost();
            continue;
        }
        auto* session = new FtpSession(socket, m_config, this);
        m_sessions.append(session);
        connect(session, &FtpSession::statusText, this, &FtpUploadServer::statusText);
        connect(session, &FtpSession::closed, this, [this, session] {
            m_sessions.removeOne(session);
            session->deleteLater();
        });
    }
}

}  // namespace station::link
