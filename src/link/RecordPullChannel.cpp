/*
 * Implements a pull's UDP socket, bound to a port the system picks, together with an eventfd that
 * acts as the wake-up flag. Every blocking wait polls both descriptors, so interrupt() from
 * another thread ends it at once. The eventfd's counter is never read back, so once written it
 * stays readable, and every later wait or pause returns at once.
 */
#include "link/RecordPullChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cerrno>

namespace station::link {

RecordPullChannel::RecordPullChannel(const QHostAddress& terminal, quint16 port)
    : m_terminal(terminal), m_port(port), m_socket(new QUdpSocket) {
    // EFD_NONBLOCK keeps interrupt()'s write from blocking. If eventfd fails, m_wake stays -1:
    // isOpen() then reports false, and interrupted() reports true.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const bool v6 = terminal.protocol() == QAbstractSocket::IPv6Protocol;
    // Port 0 lets the system choose the local port. The address family follows the terminal's, so
    // that writeDatagram can reach it.
    m_socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0);
}

RecordPullChannel::~RecordPullChannel() {
    delete m_socket;
    if (m_wake >= 0) {
        ::close(m_wake);
    }
}

bool RecordPullChannel::isOpen() const {
    return m_wake >= 0 && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 RecordPullChannel::localPort() const {
    return m_socket->localPort();
}

bool RecordPullChannel::send(const QByteArray& bytes) {
    return m_socket->writeDatagram(bytes, m_terminal, m_port) == bytes.size();
}

void RecordPullChannel::interrupt() {
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

bool RecordPullChannel::interrupted() const {
    pollfd wake{m_wake, POLLIN, 0};
    return m_wake < 0 || ::poll(&wake, 1, 0) > 0;
}

bool RecordPullChannel::readable(int ms) {
    const QDeadlineTimer deadline(qMax(ms, 0));
    for (;;) {
        pollfd fds[2] = {{int(m_socket->socketDescriptor()), POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Each retry after EINTR polls only for the time still left, not the full `ms`.
        const int n = ::poll(fds, 2, int(deadline.remainingTime()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // An interrupt wins over a datagram that became readable at the same moment. A timeout (n
        // == 0) or a poll error also gives false.
        if (n <= 0 || (fds[1].revents & POLLIN)) {
            return false;
        }
        return (fds[0].revents & POLLIN) != 0;
    }
}

std::optional<QByteArray> RecordPullChannel::wait(int ms) {
    const QDeadlineTimer deadline(qMax(ms, 0));
    while (!interrupted()) {
        // The poll is skipped when a datagram is already pending. The deadline is set once, so
        // foreign datagrams dropped below do not restart the time.
        if (!m_socket->hasPendingDatagrams() && !readable(int(deadline.remainingTime()))) {
            return std::nullopt;
        }
        // Being readable without a pending datagram ends the wait instead of looping.
        if (!m_socket->hasPendingDatagrams()) {
            return std::nullopt;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxDatagramBytes);
        // Only the terminal's own address answers; anything else could plant records on it.
        if (datagram.senderAddress().isEqual(m_terminal, QHostAddress::ConvertV4MappedToIPv4)) {
            return datagram.data();
        }
    }
    return std::nullopt;
}

void RecordPullChannel::pause(int ms) {
    if (ms <= 0) {
        return;
    }
    pollfd wake{m_wake, POLLIN, 0};
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const int n = ::poll(&wake, 1, int(deadline.remainingTime()));
        // Any readiness of the eventfd ends the sleep early. So does a poll error other than
        // EINTR, rather than spinning until the deadline.
        if (n > 0 || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace station::link
