/*
 * Runs one request–answer exchange at a time over a single UDP socket. SendToSelectedDevice()
 * resolves the selected list entry, routes through the cloud relay while Ctrl is held, sends the
 * message as GBK text and merges the parsed answer; exchangeDirect() sends raw bytes to a given
 * address. Both drop stale datagrams, raise m_busy and call waitForAnswer(), which spins a nested
 * event loop until a matching datagram, the timer or abort() ends it.
 */
#include "link/CommandExchange.h"

#include <algorithm>

#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include "common/KeyState.h"
#include "common/Prompter.h"
#include "devices/NetDeviceList.h"
#include "link/Message.h"

namespace station::link {

CommandExchange::CommandExchange(devices::NetDeviceList& list, std::function<int()> selectedRow,
                                 const KeyState& keys, Prompter& prompter, CloudServer cloud)
    : m_list(list),
      m_selectedRow(std::move(selectedRow)),
      m_keys(keys),
      m_prompter(prompter),
      m_cloud(std::move(cloud)),
      m_socket(new QUdpSocket) {
    // One local port for the life of the program: terminals answer to it.
    m_socket->bind(QHostAddress::AnyIPv4, 0);
}

CommandExchange::~CommandExchange() {
    delete m_socket;
}

quint16 CommandExchange::localPort() const {
    return m_socket->localPort();
}

devices::THDInfo* CommandExchange::selectedEntry() const {
    // Without a row callback the row is -1; row 0 is the title row, so only rows 1 and up give an
    // entry.
    const int row = m_selectedRow ? m_selectedRow() : -1;
    return row >= 1 ? m_list.entryAtRow(row) : nullptr;
}

void CommandExchange::abort() {
    if (m_waitLoop) {
        m_aborted = true;
        m_waitLoop->quit();
    }
}

void CommandExchange::dropPending() {
    while (m_socket->hasPendingDatagrams()) {
        // An invalid datagram ends the drain, so a socket error cannot keep this loop spinning.
        if (!m_socket->receiveDatagram(kMaxAnswerBytes).isValid()) {
            return;
        }
    }
}

CommandExchange::Wait CommandExchange::waitForAnswer(const QHostAddress& from, int waitMs,
                                                     QByteArray& answer,
                                                     const AnswerTest& answers) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait 5% early
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_socket, &QUdpSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(m_socket, &QUdpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Paints and serves timers and sockets; clicks and keys wait until the answer is in, unless
    // the caller's modal window is to get them.
    const QEventLoop::ProcessEventsFlags flags =
        m_admitInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    // The stale flag is cleared and the loop published for abort(); both are reset before
    // returning, since the loop is local.
    m_aborted = false;
    m_waitLoop = &loop;
    // A negative wait counts as zero: queued datagrams are still checked once before the timer's
    // immediate time-out ends the wait.
    timer.start(std::max(waitMs, 0));
    Wait outcome = Wait::Silent;
    // Queued datagrams are taken before each exec so none waits on a further signal; after every
    // wake-up (datagram, error, time-out or abort) the checks run afresh.
    for (;;) {
        bool taken = false;
        // Draining stops at the first match; later datagrams stay queued for the next
        // dropPending().
        while (!taken && m_socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxAnswerBytes);
            if (!datagram.isValid()) {
                break;
            }
            // Any other sender's datagram is dropped.
            if (datagram.senderAddress().isEqual(from, QHostAddress::TolerantConversion) &&
                (!answers || answers(datagram.data()))) {
                answer = datagram.data();
                taken = true;
            }
        }
        if (taken) {
            outcome = Wait::Answered;
            break;
        }
        if (m_aborted) {
            outcome = Wait::Aborted;
            break;
        }
        // A fired single-shot timer is no longer active: the wait has run its full time.
        if (!timer.isActive()) {
            break;
        }
        // Returns on readyRead, a socket error, the timer or abort(); a socket error just leads to
        // another round of checks.
        loop.exec(flags);
    }
    m_waitLoop = nullptr;
    m_aborted = false;
    return outcome;
}

std::optional<QHostAddress> CommandExchange::cloudAddress() {
    if (m_cloud.host.trimmed().isEmpty()) {
        m_prompter.showError(
            QStringLiteral("未设置云服务器地址（[Cloud] Server），无法经云服务器转发。"));
        return std::nullopt;
    }
    // A literal address is used as it is; anything else is looked up by name, which blocks the
    // window until resolution ends, and the first result is taken.
    QHostAddress address(m_cloud.host);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(m_cloud.host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            m_prompter.showError(info.errorString());
            return std::nullopt;
        }
        address = info.addresses().first();
    }
    return address;
}

devices::THDInfo* CommandExchange::SendToSelectedDevice(Message* message, int waitMs) {
    // A second command during a wait is refused without any message.
    if (m_busy) {
        return nullptr;
    }
    devices::THDInfo* entry = selectedEntry();
    if (!entry) {
        MessageBoxAuto(m_prompter, QStringLiteral("请先选择设备!"), 0);
        return nullptr;
    }
    if (entry->ipAddr.isEmpty()) {
        MessageBoxAuto(m_prompter, QStringLiteral("设备IP未设置!"), 0);
        return nullptr;
    }
    // A null message only validates the selection and returns the entry.
    if (!message) {
        return entry;
    }
    QHostAddress target(entry->ipAddr);
    quint16 port = quint16(entry->port);
    if (m_keys.ctrlHeld()) {
        const std::optional<QHostAddress> cloud = cloudAddress();
        if (!cloud) {
            return nullptr;
        }
        // Through the relay the message names its terminal by machine code under Dst.
        message->set(QStringLiteral("Dst"), entry->machine);
        target = *cloud;
        port = m_cloud.port;
    }
    // Stale answers to earlier commands are dropped so they cannot be taken for this one.
    dropPending();
    if (m_socket->writeDatagram(message->toGbk(), target, port) < 0) {
        m_prompter.showError(m_socket->errorString());
        return nullptr;
    }
    // The entry may go while the window is served (the window closes); it is found again.
    const QString machine = entry->machine;
    m_busy = true;
    QByteArray answer;
    // m_busy brackets the wait so commands started from within the nested loop are refused.
    const Wait outcome = waitForAnswer(target, waitMs, answer);
    m_busy = false;
    if (outcome == Wait::Aborted) {
        return nullptr;
    }
    if (outcome == Wait::Silent) {
        m_prompter.showMessage(MessageBoxRequest{QStringLiteral("运输车记数系统"),
                                                 QStringLiteral("与设备通讯失败！"), mb::kOk});
        return nullptr;
    }
    // An answer that does not parse leaves the message unchanged, yet the entry is still returned.
    if (const std::optional<Message> parsed = Message::Parse(answer)) {
        message->merge(*parsed);
    }
    // May be nullptr when the terminal's entry went during the wait.
    return m_list.find(machine);
}

DirectReply CommandExchange::exchangeDirect(const QString& address, quint16 port,
                                            const QByteArray& datagram, int waitMs,
                                            const AnswerTest& answers) {
    DirectReply reply;
    // Busy, invalid address and send failure all end as Ended; only the last two show a message.
    if (m_busy) {
        reply.outcome = DirectReply::Outcome::Ended;
        return reply;
    }
    const QHostAddress host(address);
    if (host.isNull()) {
        m_prompter.showError(QStringLiteral("无效的设备地址：%1").arg(address));
        reply.outcome = DirectReply::Outcome::Ended;
        return reply;
    }
    dropPending();
    if (m_socket->writeDatagram(datagram, host, port) < 0) {
        m_prompter.showError(m_socket->errorString());
        reply.outcome = DirectReply::Outcome::Ended;
        return reply;
    }
    m_busy = true;
    QByteArray answer;
    const Wait outcome = waitForAnswer(host, waitMs, answer, answers);
    m_busy = false;
    switch (outcome) {
        case Wait::Aborted:
            reply.outcome = DirectReply::Outcome::Ended;
            return reply;
        case Wait::Silent:
            reply.outcome = DirectReply::Outcome::Silent;
            return reply;
        case Wait::Answered:
            break;
    }
    reply.outcome = DirectReply::Outcome::Answered;
    reply.text = answer;
    if (std::optional<Message> parsed = Message::Parse(answer)) {
        reply.answer = std::move(*parsed);
    }
    return reply;
}

}  // namespace station::link
