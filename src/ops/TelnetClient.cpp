#include "ops/TelnetClient.h"

#include <QTcpSocket>

namespace station::ops {

TelnetClient::TelnetClient(QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_decoder(QStringDecoder::Utf8) {
    // A console that prints without end is read as fast as it is shown, no faster: the rest
    // waits in the system's buffers and the peer is slowed down.
    m_socket->setReadBufferSize(kReadChunk);
    connect(m_socket, &QTcpSocket::connected, this, &TelnetClient::connected);
    connect(m_socket, &QTcpSocket::disconnected, this, &TelnetClient::disconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TelnetClient::readAvailable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing is the normal end of a session, told by disconnected().
        if (error != QAbstractSocket::RemoteHostClosedError) {
            emit failed(m_socket->errorString());
        }
    });
}

TelnetClient::~TelnetClient() = default;

void TelnetClient::connectToHost(const QString& host, quint16 port) {
    if (!isIdle()) {
        return;
    }
    m_parser.reset();
    m_decoder.resetState();
    m_closing = false;
    m_socket->connectToHost(host, port);
}

void TelnetClient::disconnectFromHost() {
    m_closing = true;  // what still arrives is no longer shown
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->flush();
    }
    m_socket->disconnectFromHost();
}

bool TelnetClient::isConnected() const {
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TelnetClient::isIdle() const {
    return m_socket->state() == QAbstractSocket::UnconnectedState;
}

void TelnetClient::sendText(const QString& text) {
    if (!isConnected()) {
        return;
    }
    m_socket->write(TelnetParser::EscapeOutgoing(text.toUtf8()));
}

void TelnetClient::SendLine(const QString& text) {
    if (!isConnected()) {
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        sendText(text.mid(i, length));
        i += length - 1;
    }
    m_socket->write("\r\n");
}

void TelnetClient::readAvailable() {
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    const TelnetParser::Output out = m_parser.feed(m_socket->readAll());
    if (!out.replies.isEmpty()) {
        m_socket->write(out.replies);
    }
    if (!out.data.isEmpty()) {
        const QString block = m_decoder.decode(out.data);
        if (!block.isEmpty()) {
            emit dataAvailable(block);
        }
    }
}

}  // namespace station::ops
