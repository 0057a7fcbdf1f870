#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include "link/MessageServer.h"

namespace station {
class Clock;
class SettingsFile;
class StatusLine;
}  // namespace station

namespace station::link {

class FtpUploadServer;
class StationBridge;

// The servers' configuration of a station: the ports from the settings, the photo store "PIC" in
// the data folder, the upload server's account, and the database the servers open a connection
// of their own to.
ServerConfig StationServerConfig(const SettingsFile& settings, const QString& dataFolder,
                                 const QString& databasePath, const QString& databasePassword);

// The station's servers as the window and `serve` see them: started and stopped from the main
// thread. The message servers run in a thread of their own; the photo upload server in another,
// so disk writes never delay record answers. Reports outcomes in the status line.
class LinkService : public QObject {
    Q_OBJECT
public:
    LinkService(ServerConfig config, StationBridge& bridge, StatusLine& status, const Clock& clock,
                QObject* parent = nullptr);
    ~LinkService() override;

    // Starts the TCP and the UDP server, then the photo upload server; "服务已开启！" or
    // "通讯端口被占用！" in the status line. False when the message servers could not start.
    // When only the upload server cannot start, the message servers run, the status line says
    // why, and the result is true.
    bool StartServices();
    // Stops the upload server, then the others; "服务已关闭！".
    void StopServices();
    bool isRunning() const { return m_running; }
    bool isUploadServerRunning() const { return m_ftpRunning; }
    // After the database password changed; used from the next start on.
    void setDatabasePassword(const QString& password);

private:
    bool startUploadServer();

    QThread m_thread;
    QThread m_ftpThread;
    MessageServer* m_server;
    FtpUploadServer* m_ftp;
    quint16 m_ftpPort;
    StatusLine& m_status;
    bool m_running = false;
    bool m_ftpRunning = false;
};

}  // namespace station::link
