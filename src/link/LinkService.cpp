#include "link/LinkService.h"

#include <QDir>

#include "common/SettingsFile.h"
#include "common/StatusLine.h"

namespace station::link {

ServerConfig StationServerConfig(const SettingsFile& settings, const QString& dataFolder,
                                 const QString& databasePath, const QString& databasePassword) {
    ServerConfig config;
    config.port = settings.serverPort();
    config.databasePath = databasePath;
    config.databasePassword = databasePassword;
    config.photoRoot = QDir(dataFolder).filePath(QStringLiteral("PIC"));
    return config;
}

LinkService::LinkService(ServerConfig config, StationBridge& bridge, StatusLine& status,
                         const Clock& clock, QObject* parent)
    : QObject(parent),
      m_server(new MessageServer(std::move(config), bridge, clock)),
      m_status(status) {
    m_thread.setObjectName(QStringLiteral("link servers"));
    m_server->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    connect(m_server, &MessageServer::statusText, &m_status, &StatusLine::PostStatus);
    m_thread.start();
}

LinkService::~LinkService() {
    StopServices();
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
            result = m_server->start();
            error = m_server->lastError();
        },
        Qt::BlockingQueuedConnection);
    m_running = true;  // whatever started stays running until stopped
    switch (result) {
        case MessageServer::StartResult::Started:
            m_status.ShowStatus(QStringLiteral("服务已开启！"));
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

void LinkService::StopServices() {
    if (!m_running) {
        return;
    }
    QMetaObject::invokeMethod(
        m_server, [this] { m_server->stop(); }, Qt::BlockingQueuedConnection);
    m_running = false;
    m_status.ShowStatus(QStringLiteral("服务已关闭！"));
}

void LinkService::setDatabasePassword(const QString& password) {
    QMetaObject::invokeMethod(
        m_server, [this, password] { m_server->setDatabasePassword(password); },
        Qt::BlockingQueuedConnection);
}

}  // namespace station::link
