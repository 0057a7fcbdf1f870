/*
 * Builds the servers' configuration and owns the two server objects, each moved at construction to
 * a worker thread of its own. Every start, stop and password change is a call queued to the owning
 * thread with Qt::BlockingQueuedConnection. The main thread therefore waits for each result, while
 * the server objects are only touched in their own threads. The running flags live on the main
 * thread and decide what StopServices tears down. Both servers' status texts are forwarded to the
 * status line.
 */
#include "link/LinkService.h"

#include <QDir>

#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "link/FtpUploadServer.h"

namespace station::link {

ServerConfig StationServerConfig(const SettingsFile& settings, const QString& dataFolder,
                                 const QString& databasePath, const QString& databasePassword) {
    ServerConfig config;
    config.port = settings.serverPort();
    config.databasePath = databasePath;
    config.databasePassword = databasePassword;
    // The message server and the upload server get the same photo root, so both work on the one
    // "PIC" folder.
    config.photoRoot = QDir(dataFolder).filePath(QStringLiteral("PIC"));
    const UploadServerAccount upload = settings.uploadServer();
    config.ftp.port = upload.port;
    config.ftp.user = upload.user;
    config.ftp.password = upload.password;
    config.ftp.photoRoot = config.photoRoot;
    return config;
}

LinkService::LinkService(ServerConfig config, StationBridge& bridge, StatusLine& status,
                         const Clock& clock, QObject* parent)
    : QObject(parent),
      m_server(new MessageServer(config, bridge, clock)),
      m_ftp(new FtpUploadServer(config.ftp)),
      m_ftpPort(config.ftp.port),
      m_status(status) {
    m_thread.setObjectName(QStringLiteral("link servers"));
    // The servers are created without a parent, which moveToThread requires; from here on they may
    // only be used through their threads. Deleting them on finished frees them once each thread's
    // loop has ended.
    m_server->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    connect(m_server, &MessageServer::statusText, &m_status, &StatusLine::PostStatus);
    m_thread.start();
    m_ftpThread.setObjectName(QStringLiteral("photo upload server"));
    m_ftp->moveToThread(&m_ftpThread);
    connect(&m_ftpThread, &QThread::finished, m_ftp, &QObject::deleteLater);
    connect(m_ftp, &FtpUploadServer::statusText, &m_status, &StatusLine::PostStatus);
    m_ftpThread.start();
}

LinkService::~LinkService() {
    // StopServices waits on calls queued to both threads, so it must run while their event loops
    // still run; only then are the loops quit and joined, upload thread first.
    StopServices();
    m_ftpThread.quit();
    m_ftpThread.wait();
    m_thread.quit();
    m_thread.wait();
}

bool LinkService::StartServices() {
    MessageServer::StartResult result = MessageServer::StartResult::Started;
    QString error;
    // The servers' thread never waits for the main thread, so waiting for it here is safe.
    QMetaObject::invokeMethod(
        m_server,
        [this, &result, &error] {
            // The lambda writes to the locals by reference, which holds only because the blocking
            // connection keeps this frame alive until the call has run.
            result = m_server->start();
            error = m_server->lastError();
        },
        Qt::BlockingQueuedConnection);
    // Set even when the start failed, because a TCP listener that opened before a failed UDP bind
    // stays open and StopServices must still close it.
    m_running = true;  // whatever started stays running until stopped
    switch (result) {
        case MessageServer::StartResult::Started:
            m_status.ShowStatus(QStringLiteral("服务已开启！"));
            // The upload server is tried only after the message servers started; its failure is
            // reported in the status line but leaves the result true.
            startUploadServer();
            return true;
        case MessageServer::StartResult::PortTaken:
            m_status.ShowStatus(QStringLiteral("通讯端口被占用！"));
            return false;
        case MessageServer::StartResult::NoPermission:
            m_status.ShowStatus(
                QStringLiteral("没有使用通讯端口的权限（低于1024的端口需要 setcap 授权）：") +
                error);
            return false;
        case MessageServer::StartResult::DatabaseFailed:
            m_status.ShowStatus(QStringLiteral("服务无法打开数据库：") + error);
            return false;
    }
    return false;
}

bool LinkService::startUploadServer() {
    FtpUploadServer::StartResult result = FtpUploadServer::StartResult::Started;
    QString error;
    QMetaObject::invokeMethod(
        m_ftp,
        [this, &result, &error] {
            result = m_ftp->start();
            error = m_ftp->lastError();
        },
        Qt::BlockingQueuedConnection);
    m_ftpRunning = result == FtpUploadServer::StartResult::Started;
    if (m_ftpRunning) {
        return true;
    }
    QString reason;
    switch (result) {
        case FtpUploadServer::StartResult::NoPermission:
            reason = QStringLiteral("没有权限（低于1024的端口需要 setcap 授权）");
            break;
        case FtpUploadServer::StartResult::PortTaken:
            reason = QStringLiteral("端口被占用");
            break;
        default:
            reason = QStringLiteral("打开失败");
            break;
    }
    m_status.ShowStatus(
        QStringLiteral("图片上传服务端口%1无法打开：%2（%3）").arg(m_ftpPort).arg(reason, error));
    return false;
}

void LinkService::StopServices() {
    if (!m_running) {
        return;
    }
    // The upload server is stopped first and only when it started; the message server is always
    // stopped here, since m_running may cover a partial start.
    if (m_ftpRunning) {
        QMetaObject::invokeMethod(
            m_ftp, [this] { m_ftp->stop(); }, Qt::BlockingQueuedConnection);
        m_ftpRunning = false;
    }
    QMetaObject::invokeMethod(
        m_server, [this] { m_server->stop(); }, Qt::BlockingQueuedConnection);
    m_running = false;
    m_status.ShowStatus(QStringLiteral("服务已关闭！"));
}

void LinkService::setDatabasePassword(const QString& password) {
    // The password is copied into the lambda; the server uses it the next time start() opens the
    // database.
    QMetaObject::invokeMethod(
        m_server, [this, password] { m_server->setDatabasePassword(password); },
        Qt::BlockingQueuedConnection);
}

}  // namespace station::link
