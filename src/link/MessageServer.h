#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "link/FtpServerConfig.h"

class QUdpSocket;

namespace station {
class Clock;
}
namespace station::db {
class Database;
}

namespace station::link {

class IngestRepository;
class Message;
class RecordStore;
class StationBridge;
class TcpListener;
class TcpSession;

struct ServerConfig {
    quint16 port = 9092;
    QHostAddress address = QHostAddress::Any;
    QString databasePath;
    QString databasePassword;
    QString photoRoot;    // the local photo store, PIC in the data folder
    FtpServerConfig ftp;  // the photo upload server, started and stopped with these servers
};

// The UDP and TCP servers on the station's port, with the record store behind them. Lives in
// a thread of its own with a database connection of its own, so terminals never wait for the
// window. Records that arrive together are stored in one transaction; a terminal's answer goes
// out only after its record is committed.
class MessageServer : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Started, PortTaken, NoPermission, DatabaseFailed };
    static constexpr qint64 kMaxDatagramBytes = 2048;

    MessageServer(ServerConfig config, StationBridge& bridge, const Clock& clock);
    ~MessageServer() override;

    // Both run in the servers' thread.
    StartResult start();
    void stop();
    QString lastError() const { return m_lastError; }
    // Takes effect at the next start; the servers must be stopped.
    void setDatabasePassword(const QString& password) { m_config.databasePassword = password; }

signals:
    void statusText(const QString& text);

private:
    using Reply = std::function<void(const Message&)>;
    struct PendingStore;
    struct UdpPeer;

    void onNewConnection(qintptr descriptor);
    void onDatagrams();
    void handleDatagram(const QByteArray& bytes, const QHostAddress& sender, quint16 senderPort);
    void handleLine(TcpSession* session, const QByteArray& line);
    // What both roads do with a terminal's message; `reply` sends the answer or nothing.
    void handleTerminalMessage(Message message, const QString& senderIp, const Reply& reply,
                               const std::function<void()>& noReply, bool mapPhotos);
    void noteSeen(const QString& machine, const QString& senderIp);
    void answerLogin(Message message, const QString& senderIp, const Reply& reply);
    void relayFromWeb(const Message& message, const QHostAddress& sender, quint16 senderPort);
    void queueStore(Message message, Reply reply);
    void flushStores();
    void sendDatagram(const Message& message, const QHostAddress& to, quint16 port);
    // Fills a UDP sender's answer slot and sends what is now due (empty answer: none).
    void answerDatagram(const std::weak_ptr<UdpPeer>& peer, qint64 slot, const QByteArray& answer);

    ServerConfig m_config;
    StationBridge& m_bridge;
    const Clock& m_clock;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<IngestRepository> m_repository;
    std::unique_ptr<RecordStore> m_store;
    TcpListener* m_tcp = nullptr;
    QUdpSocket* m_udp = nullptr;
    QList<TcpSession*> m_sessions;
    // Terminals with UDP answers owed, by address and port; an entry lives while it owes one.
    QHash<QString, std::shared_ptr<UdpPeer>> m_udpPeers;
    QList<PendingStore> m_pending;
    bool m_flushScheduled = false;
    static constexpr qint64 kMarkSeenIntervalMs = 1000;
    QElapsedTimer m_uptime;
    QHash<QString, qint64> m_lastMarked;  // machine|address → when last marked seen
    QHostAddress m_webClient;
    quint16 m_webClientPort = 0;
    QString m_lastError;
};

}  // namespace station::link
