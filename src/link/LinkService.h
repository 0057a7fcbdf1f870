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

class StationBridge;

// The servers' configuration of a station: the port from the settings, the photo store "PIC" in
// the data folder, and the database the servers open a connection of their own to.
ServerConfig StationServerConfig(const SettingsFile& settings, const QString& dataFolder,
                                 const QString& databasePath, const QString& databasePassword);

// The station's servers as the window and `serve` see them: started and stopped from the main
// thread, running in a thread of their own. Reports outcomes in the status line.
class LinkService : public QObject {
    Q_OBJECT
public:
    LinkService(ServerConfig config, StationBridge& bridge, StatusLine& status, const Clock& clock,
                QObject* parent = nullptr);
    ~LinkService() override;

    // Starts the TCP and the UDP server; "服务已开启！" or "通讯端口被占用！" in the status line.
    bool StartServices();
    // Stops them; "服务已关闭！".
    void StopServices();
    bool isRunning() const { return m_running; }
    // After the database password changed; used from the next start on.
    void setDatabasePassword(const QString& password);

private:
    QThread m_thread;
    MessageServer* m_server;
    StatusLine& m_status;
    bool m_running = false;
};

}  // namespace station::link
