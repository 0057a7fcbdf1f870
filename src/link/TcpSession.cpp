#include "link/TcpSession.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace station::link {

QString PeerAddressText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

TcpSession::TcpSession(qintptr descriptor, QObject* parent)
    : QObject(parent), m_fd(int(descriptor)) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        m_record.ipAddr = PeerAddressText(QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
        m_record.port = peer.ss_family == AF_INET6
                            ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port)
                            : ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    }
    m_record.connectTime = QDateTime::currentDateTime();
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpSession::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpSession::flushOutput);
}

TcpSession::~TcpSession() {
    if (m_fd < 0) {
        return;
    }
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    if (!m_output.isEmpty()) {
        // What the kernel takes now still reaches the peer; nothing waits for the rest.
        ::send(m_fd, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(m_fd);
}

void TcpSession::onReadable() {
    // A bounded number of reads per wake-up, so one busy peer cannot hold the thread.
    for (int round = 0; round < 16 && m_fd >= 0 && m_readNotifier->isEnabled(); ++round) {
        char chunk[16 * 1024];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!m_finishing) {  // nothing more is taken from a connection that is ending
                m_buffer.append(chunk, qsizetype(n));
                takeLines();
            }
            continue;
        }
        if (n == 0) {
            // The peer sends nothing more; it may still read the answers it is owed.
            m_peerDone = true;
            m_readNotifier->setEnabled(false);
            if (!m_finishing) {
                emit statusText(m_record.ipAddr + QStringLiteral(": 对方已结束发送"));
            }
            finishAfterAnswers();
            return;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            emit statusText(m_record.ipAddr + QStringLiteral(": ") + qt_error_string(error));
            abort();
        }
        return;
    }
}

void TcpSession::takeLines() {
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
        if (m_finishing || m_fd < 0) {
            m_buffer.clear();
            return;
        }
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineBytes) {
        // A line this long is no message; keeping it would grow memory without bound.
        emit statusText(m_record.ipAddr + QStringLiteral(": 消息过长，连接已断开"));
        m_buffer.clear();
        abort();
    }
}

qint64 TcpSession::reserveAnswer() {
    return m_answers.reserve();
}

void TcpSession::fillAnswer(qint64 slot, const QByteArray& line) {
    if (m_fd < 0) {
        return;
    }
    m_answers.fill(slot, line);
    writeReadyAnswers();
}

void TcpSession::dropAnswer(qint64 slot) {
    fillAnswer(slot, QByteArray());
}

void TcpSession::writeReadyAnswers() {
    for (const QByteArray& line : m_answers.takeReady()) {
        m_output += line + QByteArrayLiteral("\r\n");
    }
    flushOutput();
}

void TcpSession::flushOutput() {
    while (!m_output.isEmpty() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, m_output.constData(), size_t(m_output.size()), MSG_NOSIGNAL);
        if (n > 0) {
            m_output.remove(0, qsizetype(n));
            continue;
        }
        const int error = errno;
        if (n < 0 && error == EINTR) {
            continue;
        }
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);  // the rest when the peer has read some
            updateReading();
            return;
        }
        emit statusText(m_record.ipAddr + QStringLiteral(": ") + qt_error_string(error));
        abort();
        return;
    }
    if (m_fd >= 0) {
        m_writeNotifier->setEnabled(false);
    }
    updateReading();
    endIfDone();
}

void TcpSession::updateReading() {
    // A peer that sends without reading its answers is not read on, so they cannot pile up.
    if (m_fd >= 0) {
        m_readNotifier->setEnabled(!m_peerDone && m_output.size() <= kMaxUnreadAnswerBytes);
    }
}

void TcpSession::finishAfterAnswers() {
    m_finishing = true;
    writeReadyAnswers();
}

void TcpSession::endIfDone() {
    if (!m_finishing || m_fd < 0 || !m_answers.isEmpty() || !m_output.isEmpty()) {
        return;
    }
    if (m_peerDone) {
        closeNow();
        return;
    }
    if (!m_sentAll) {
        // Closing with the peer's bytes unread would reset the connection and could destroy
        // answers it has not read yet: end our side, then wait for the peer's end.
        m_sentAll = true;
        ::shutdown(m_fd, SHUT_WR);
        m_linger = new QTimer(this);
        m_linger->setSingleShot(true);
        connect(m_linger, &QTimer::timeout, this, &TcpSession::closeNow);
        m_linger->start(kLingerMs);
    }
}

void TcpSession::abort() {
    m_finishing = true;
    closeNow();
}

void TcpSession::closeNow() {
    if (m_fd < 0) {
        return;
    }
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    if (m_linger) {
        m_linger->stop();
    }
    ::close(m_fd);
    m_fd = -1;
    m_answers.clear();
    m_output.clear();
    emit statusText(QStringLiteral("客户端 ") + m_record.ipAddr + QStringLiteral(" 断开连接!"));
    emit closed();
}

}  // namespace station::link
