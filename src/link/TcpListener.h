#pragma once

#include <QTcpServer>

namespace station::link {

// The listening socket of the TCP server. It hands over each accepted connection as its
// descriptor instead of a QTcpSocket: a QTcpSocket closes itself as soon as the peer shuts its
// sending side down, and a terminal that does so after its last line must still get its answers.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

signals:
    // The receiver owns the descriptor.
    void accepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};

}  // namespace station::link
