/*
 * Runs the station's TCP and UDP message servers on one port, inside the thread the object lives
 * in. start() opens the database, record store, TCP listener and UDP socket in that order,
 * skipping any already open; stop() flushes pending stores and then tears them down in reverse.
 * Each TCP line and each UDP datagram becomes a Message and goes through handleTerminalMessage. It
 * answers logins, batches STORE records into one commit per event-loop turn, forwards new cards
 * and echoes anything else. Answers fill slots reserved on arrival, so each connection or UDP
 * sender gets them in the order its messages came. Work that needs the main thread goes through
 * the bridge.
 */
#include "link/MessageServer.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include "common/Clock.h"
#include "common/TextHelpers.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "link/AnswerQueue.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/PhotoStore.h"
#include "link/RecordStore.h"
#include "link/StationBridge.h"
#include "link/TcpListener.h"
#include "link/TcpSession.h"

namespace station::link {

// A STORE message held until the next flush, together with the callback that sends its answer.
struct MessageServer::PendingStore {
    Message message;
    Reply reply;
};

// One UDP sender, keyed by "ip|port", with the queue that keeps its answers in arrival order;
// shared so that reply callbacks can hold it weakly.
struct MessageServer::UdpPeer {
    QString key;
    QHostAddress address;
    quint16 port = 0;
    AnswerQueue answers;
};

namespace {
const QString kWeb = QStringLiteral("WEB");

MessageServer::StartResult ResultOf(QAbstractSocket::SocketError error) {
    // Only an access error counts as missing permission; every other listen or bind error is
    // reported as a taken port.
    return error == QAbstractSocket::SocketAccessError ? MessageServer::StartResult::NoPermission
                                                       : MessageServer::StartResult::PortTaken;
}
}  // namespace

MessageServer::MessageServer(ServerConfig config, StationBridge& bridge, const Clock& clock)
    : m_config(std::move(config)), m_bridge(bridge), m_clock(clock) {
    m_uptime.start();
}

MessageServer::~MessageServer() {
    stop();
}

MessageServer::StartResult MessageServer::start() {
    // The database comes first, so if it fails no socket is opened. The record store's notices are
    // posted through the bridge, so recordNotice is emitted outside this thread.
    if (!m_db) {
        try {
            m_db = db::Database::Open(m_config.databasePath, m_config.databasePassword,
                                      db::OpenMode::Shared);
        } catch (const db::DbError& error) {
            m_lastError = error.text();
            return StartResult::DatabaseFailed;
        }
        m_repository = std::make_unique<IngestRepository>(*m_db);
        m_store = std::make_unique<RecordStore>(*m_repository, [this](const QString& text) {
            m_bridge.post([bridge = &m_bridge, text] { emit bridge->recordNotice(text); });
        });
    }
    if (!m_tcp) {
        m_tcp = new TcpListener(this);
        // Parts that stayed open after an earlier, partly failed start are kept, so calling
        // start() again only retries what is missing.
        if (!m_tcp->listen(m_config.address, m_config.port)) {
            m_lastError = m_tcp->errorString();
            const StartResult result = ResultOf(m_tcp->serverError());
            delete m_tcp;
            m_tcp = nullptr;
            return result;
        }
        connect(m_tcp, &TcpListener::accepted, this, &MessageServer::onNewConnection);
    }
    if (!m_udp) {
        m_udp = new QUdpSocket(this);
        if (!m_udp->bind(m_config.address, m_config.port)) {
            m_lastError = m_udp->errorString();
            const StartResult result = ResultOf(m_udp->error());
            delete m_udp;
            m_udp = nullptr;
            return result;  // the TCP server started before stays, as documented
        }
        connect(m_udp, &QUdpSocket::readyRead, this, &MessageServer::onDatagrams);
    }
    return StartResult::Started;
}

void MessageServer::stop() {
    // Records already taken in are committed and answered before the connections close.
    flushStores();
    if (m_udp) {
        delete m_udp;
        m_udp = nullptr;
    }
    m_udpPeers.clear();
    if (m_tcp) {
        m_tcp->close();
        delete m_tcp;
        m_tcp = nullptr;
    }
    // The list is copied and cleared first, so closed handlers that fire during teardown find
    // nothing left to remove; each session still sends the answers it owes before it closes.
    const QList<TcpSession*> sessions = m_sessions;
    m_sessions.clear();
    for (TcpSession* session : sessions) {
        session->finishAfterAnswers();
        session->deleteLater();
    }
    // These are reset in reverse order of creation, because the store uses the repository and the
    // repository uses the database.
    m_store.reset();
    m_repository.reset();
    m_db.reset();  // the file must be free of this connection, e.g. for a password change
}

void MessageServer::onNewConnection(qintptr descriptor) {
    // The session is a child of the server, so it lives in the server's thread and is deleted with
    // it at the latest.
    auto* session = new TcpSession(descriptor, this);
    m_sessions.append(session);
    connect(session, &TcpSession::lineReceived, this,
            [this, session](const QByteArray& line) { handleLine(session, line); });
    connect(session, &TcpSession::statusText, this, &MessageServer::statusText);
    connect(session, &TcpSession::closed, this, [this, session] {
        m_sessions.removeOne(session);
        session->deleteLater();
    });
}

void MessageServer::handleLine(TcpSession* session, const QByteArray& line) {
    std::optional<Message> message = Message::Parse(line);
    if (!message) {
        session->finishAfterAnswers();  // a line that is no message ends the connection
        return;
    }
    // The slot is reserved before any work, so this line's answer keeps its place behind earlier
    // lines even if it is ready first.
    const qint64 slot = session->reserveAnswer();
    // An answer may be ready only after the connection is gone.
    QPointer<TcpSession> guard(session);
    Reply reply = [guard, slot](const Message& answer) {
        if (guard) {
            guard->fillAnswer(slot, answer.toGbk());
        }
    };
    // Used when a message gets no answer (NewCard), so the reserved slot is dropped rather than
    // left open.
    auto none = [guard, slot] {
        if (guard) {
            guard->dropAnswer(slot);
        }
    };
    // False because photo paths are mapped only for UDP messages.
    handleTerminalMessage(std::move(*message), session->record().ipAddr, reply, none, false);
}

void MessageServer::onDatagrams() {
    while (m_udp && m_udp->hasPendingDatagrams()) {
        // The size is read first because receiveDatagram cuts the data to kMaxDatagramBytes + 1
        // bytes. A longer datagram is still received, which removes it from the queue, and is then
        // skipped.
        const qint64 size = m_udp->pendingDatagramSize();
        const QNetworkDatagram datagram = m_udp->receiveDatagram(kMaxDatagramBytes + 1);
        if (size > kMaxDatagramBytes) {
            continue;  // longer than any message; dropped whole
        }
        handleDatagram(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void MessageServer::handleDatagram(const QByteArray& bytes, const QHostAddress& sender,
                                   quint16 senderPort) {
    std::optional<Message> message = Message::Parse(bytes);
    if (!message) {
        return;
    }
    // Messages from the web client are relayed to a terminal. Messages addressed to it go to the
    // last web client that relayed something, and are dropped while none is known (port 0).
    if (message->text(QStringLiteral("Src")) == kWeb) {
        relayFromWeb(*message, sender, senderPort);
        return;
    }
    if (message->text(QStringLiteral("Dst")) == kWeb) {
        if (m_webClientPort != 0) {
            sendDatagram(*message, m_webClient, m_webClientPort);
        }
        return;
    }
    // Answers go back in the order the sender's datagrams came, as on a TCP connection.
    const QString senderIp = PeerAddressText(sender);
    // A sender with address A and port P gets the key "A|P", so two programs on one host keep
    // separate answer orders.
    const QString key = senderIp + QLatin1Char('|') + QString::number(senderPort);
    std::shared_ptr<UdpPeer>& peer = m_udpPeers[key];
    if (!peer) {
        peer = std::make_shared<UdpPeer>(UdpPeer{key, sender, senderPort, {}});
    }
    const qint64 slot = peer->answers.reserve();
    // Callbacks hold the peer weakly: once stop() clears m_udpPeers the peer is destroyed, and
    // late answers are ignored.
    const std::weak_ptr<UdpPeer> weak = peer;
    Reply reply = [this, weak, slot](const Message& answer) {
        answerDatagram(weak, slot, answer.toGbk());
    };
    // With no answer, the slot is filled with empty bytes so that it is still filled.
    auto none = [this, weak, slot] { answerDatagram(weak, slot, QByteArray()); };
    handleTerminalMessage(std::move(*message), senderIp, reply, none, true);
}

void MessageServer::answerDatagram(const std::weak_ptr<UdpPeer>& weak, qint64 slot,
                                   const QByteArray& answer) {
    const std::shared_ptr<UdpPeer> peer = weak.lock();
    if (!peer) {
        return;  // the servers stopped meanwhile
    }
    peer->answers.fill(slot, answer);
    // Sends whatever the queue releases after this fill; nothing is written once the socket has
    // been closed.
    for (const QByteArray& due : peer->answers.takeReady()) {
        if (m_udp) {
            m_udp->writeDatagram(due, peer->address, peer->port);
        }
    }
    // A peer whose queue has drained is forgotten, so the sender's next datagram starts a new
    // entry.
    if (peer->answers.isEmpty()) {
        m_udpPeers.remove(peer->key);
    }
}

void MessageServer::handleTerminalMessage(Message message, const QString& senderIp,
                                          const Reply& reply, const std::function<void()>& noReply,
                                          bool mapPhotos) {
    const QString command = message.text(QStringLiteral("CMD"));
    const QString machine = message.text(QStringLiteral("Src"));
    // Login comes before noteSeen because answerLogin marks the terminal itself and needs the
    // outcome of that mark.
    if (command == QLatin1String("Login")) {
        answerLogin(std::move(message), senderIp, reply);
        return;
    }
    noteSeen(machine, senderIp);
    if (command == QLatin1String("STORE")) {
        if (mapPhotos) {
            MapPhotoPaths(message, m_config.photoRoot);
        }
        queueStore(std::move(message), reply);
    } else if (command == QLatin1String("NewCard")) {
        const QString text = message.toText();
        m_bridge.post([bridge = &m_bridge, text] { emit bridge->newCard(text); });
        noReply();
    } else {
        // Any other command is answered with the message unchanged.
        reply(message);
    }
}

void MessageServer::noteSeen(const QString& machine, const QString& senderIp) {
    // The list shows the time to the second: a terminal streaming records is marked at most
    // once a second, so the window's thread is not woken for every record.
    const qint64 now = m_uptime.elapsed() + kMarkSeenIntervalMs;  // never 0
    // Keyed by machine and address, so a machine seen from a new address is marked at once.
    qint64& last = m_lastMarked[machine + QLatin1Char('|') + senderIp];
    if (last != 0 && now - last < kMarkSeenIntervalMs) {
        return;
    }
    last = now;
    m_bridge.post([bridge = &m_bridge, machine, senderIp] { bridge->markSeen(machine, senderIp); });
}

void MessageServer::answerLogin(Message message, const QString& senderIp, const Reply& reply) {
    const QString machine = message.text(QStringLiteral("Src"));
    // The time is taken when the login arrives, not when the bridge's result comes back.
    const QString now = DateTimeText(m_clock.now());
    // markSeen's result says whether the terminal is registered; the answer is built in the second
    // lambda, with this object as its context.
    m_bridge.post<bool>(
        this,
        [bridge = &m_bridge, machine, senderIp] { return bridge->markSeen(machine, senderIp); },
        [message, now, reply](bool registered) mutable {
            // Result is written first so it keeps its place; the OK branch replaces it in place
            // instead of adding a second key.
            message.set(QStringLiteral("Result"), QStringLiteral("NOTFOUND"));
            if (registered) {
                message.set(QStringLiteral("DisPicture"), qint64(0));
                message.set(QStringLiteral("Result"), QStringLiteral("OK"));
                message.set(QStringLiteral("Logined"), qint64(1));
            }
            message.set(QStringLiteral("time"), now);
            // Dst must be read from Src before Src is overwritten, so that the answer is addressed
            // to the machine that logged in.
            message.set(QStringLiteral("Dst"), message.text(QStringLiteral("Src")));
            message.set(QStringLiteral("Src"), QStringLiteral("MARLO"));
            reply(message);
        });
}

void MessageServer::relayFromWeb(const Message& message, const QHostAddress& sender,
                                 quint16 senderPort) {
    const QString target = message.text(QStringLiteral("Dst"));
    m_bridge.post<std::optional<TerminalAddress>>(
        this, [bridge = &m_bridge, target] { return bridge->terminalAddress(target); },
        [this, message, sender, senderPort](std::optional<TerminalAddress> address) {
            // The web client is remembered only after a relay went out, so terminal messages
            // addressed to WEB go to the client that last reached a terminal.
            if (!address || address->port <= 0 || address->ipAddr.isEmpty()) {
                return;  // no terminal, or one with no known command port
            }
            sendDatagram(message, QHostAddress(address->ipAddr), quint16(address->port));
            m_webClient = sender;
            m_webClientPort = senderPort;
        });
}

void MessageServer::queueStore(Message message, Reply reply) {
    m_pending.append(PendingStore{std::move(message), std::move(reply)});
    // Three STORE messages that arrive in one event-loop turn append three entries but schedule
    // only one flush.
    if (!m_flushScheduled) {
        // Everything that arrives before the event loop comes round again shares one commit.
        m_flushScheduled = true;
        QTimer::singleShot(0, this, &MessageServer::flushStores);
    }
}

void MessageServer::flushStores() {
    // Cleared first, so a STORE queued during this flush schedules a new one; swapping the batch
    // out keeps such messages out of this batch.
    m_flushScheduled = false;
    if (m_pending.isEmpty()) {
        return;
    }
    QList<PendingStore> batch;
    batch.swap(m_pending);
    if (m_store) {
        QList<Message*> records;
        for (PendingStore& pending : batch) {
            records << &pending.message;
        }
        // StoreRecords gets pointers into the batch, and each reply then sends the message as it
        // stands after storing. Without a store the replies still go out.
        m_store->StoreRecords(records);
    }
    for (const PendingStore& pending : batch) {
        pending.reply(pending.message);
    }
}

void MessageServer::sendDatagram(const Message& message, const QHostAddress& to, quint16 port) {
    // Does nothing while the UDP socket is closed.
    if (m_udp) {
        m_udp->writeDatagram(message.toGbk(), to, port);
    }
}

}  // namespace station::link
