#include "link/TcpSession.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>

namespace station::link {

QString PeerAddressText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

TcpSession::TcpSession(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {
    m_socket->setParent(this);
    m_record.IPAddr = PeerAddressText(m_socket->peerAddress());
    m_record.Port = m_socket->peerPort();
    m_record.ConnectTime = QDateTime::currentDateTime();
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpSession::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        emit statusText(m_record.IPAddr + QStringLiteral(": ") + m_socket->errorString());
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        emit statusText(QStringLiteral("客户端 ") + m_record.IPAddr + QStringLiteral(" 断开连接!"));
        emit closed();
    });
}

TcpSession::~TcpSession() = default;

void TcpSession::onReadyRead() {
    if (m_finishing) {
        m_socket->readAll();  // nothing more is taken from a connection that is ending
        return;
    }
    m_buffer += m_socket->readAll();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        QByteArray line = m_buffer.mid(start, end - start);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        start = end + 1;
        emit lineReceived(line);
        if (m_finishing) {
            m_buffer.clear();
            return;
        }
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineBytes) {
        // A line this long is no message; keeping it would grow memory without bound.
        emit statusText(m_record.IPAddr + QStringLiteral(": 消息过长，连接已断开"));
        m_buffer.clear();
        abort();
    }
}

int TcpSession::reserveAnswer() {
    const int slot = m_nextSlot++;
    m_answers.append(Answer{slot, false, {}});
    return slot;
}

void TcpSession::fillAnswer(int slot, const QByteArray& line) {
    for (Answer& answer : m_answers) {
        if (answer.slot == slot) {
            answer.ready = true;
            answer.line = line;
            break;
        }
    }
    writeReadyAnswers();
}

void TcpSession::dropAnswer(int slot) {
    fillAnswer(slot, QByteArray());
}

void TcpSession::writeReadyAnswers() {
    while (!m_answers.isEmpty() && m_answers.first().ready) {
        const Answer answer = m_answers.takeFirst();
        if (!answer.line.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->write(answer.line + QByteArrayLiteral("\r\n"));
        }
    }
    if (m_finishing && m_answers.isEmpty()) {
        m_socket->disconnectFromHost();
    }
}

void TcpSession::finishAfterAnswers() {
    m_finishing = true;
    writeReadyAnswers();
}

void TcpSession::abort() {
    m_finishing = true;
    m_answers.clear();
    m_socket->abort();
}

}  // namespace station::link
