#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>

class QUdpSocket;

namespace station::link {

// The UDP socket of one pull: datagrams to the terminal's command port, answers from the
// terminal's address (any port) to the socket's own port; datagrams from elsewhere are dropped. Its
// waits are blocking (for a worker thread) and end at once when another thread calls interrupt();
// after that every wait answers at once. Create, use and destroy it on one thread; only interrupt()
// and interrupted() may be called from others.
class RecordPullChannel {
public:
    static constexpr qint64 kMaxDatagramBytes = 8192;

    RecordPullChannel(const QHostAddress& terminal, quint16 port);
    ~RecordPullChannel();
    RecordPullChannel(const RecordPullChannel&) = delete;
    RecordPullChannel& operator=(const RecordPullChannel&) = delete;

    bool isOpen() const;
    quint16 localPort() const;
    bool send(const QByteArray& bytes);
    // The terminal's next datagram within `ms`, or nothing after the time or an interrupt.
    std::optional<QByteArray> wait(int ms);
    // Sleeps `ms` unless interrupted.
    void pause(int ms);

    void interrupt();
    bool interrupted() const;

private:
    // Waits until the socket is readable (true) or the time is up or an interrupt came (false).
    bool readable(int ms);

    QHostAddress m_terminal;
    quint16 m_port;
    QUdpSocket* m_socket;
    int m_wake = -1;  // eventfd: written once by interrupt()
};

}  // namespace station::link
