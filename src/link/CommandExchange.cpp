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
    const int row = m_selectedRow ? m_selectedRow() : -1;
    return row >= 1 ? m_list.entryAtRow(row) : nullptr;
}

bool CommandExchange::waitForAnswer(int waitMs) {
    if (m_socket->hasPendingDatagrams()) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait 5% early
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_socket, &QUdpSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(m_socket, &QUdpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(std::max(waitMs, 0));
    // Paints and serves timers and sockets; clicks and keys wait until the answer is in.
    while (!m_socket->hasPendingDatagrams() && timer.isActive()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return m_socket->hasPendingDatagrams();
}

bool CommandExchange::sendToCloud(Message& message, const devices::THDInfo& entry) {
    if (m_cloud.host.trimmed().isEmpty()) {
        m_prompter.showError(
            QStringLiteral("未设置云服务器地址（[Cloud] Server），无法经云服务器转发。"));
        return false;
    }
    QHostAddress address(m_cloud.host);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(m_cloud.host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            m_prompter.showError(info.errorString());
            return false;
        }
        address = info.addresses().first();
    }
    message.set(QStringLiteral("Dst"), entry.machine);
    if (m_socket->writeDatagram(message.toGbk(), address, m_cloud.port) < 0) {
        m_prompter.showError(m_socket->errorString());
        return false;
    }
    return true;
}

devices::THDInfo* CommandExchange::SendToSelectedDevice(Message* message, int waitMs) {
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
    if (!message) {
        return entry;
    }
    if (m_keys.ctrlHeld()) {
        if (!sendToCloud(*message, *entry)) {
            return nullptr;
        }
    } else if (m_socket->writeDatagram(message->toGbk(), QHostAddress(entry->ipAddr),
                                       quint16(entry->port)) < 0) {
        m_prompter.showError(m_socket->errorString());
        return nullptr;
    }
    // The entry may go while the window is served (the window closes); it is found again.
    const QString machine = entry->machine;
    m_busy = true;
    // Whatever datagram comes first is the answer; a late one waits here for the next command.
    const bool answered = waitForAnswer(waitMs);
    m_busy = false;
    if (!answered) {
        m_prompter.showMessage(MessageBoxRequest{QStringLiteral("运输车记数系统"),
                                                 QStringLiteral("与设备通讯失败！"), mb::kOk});
        return nullptr;
    }
    const QNetworkDatagram answer = m_socket->receiveDatagram(kMaxAnswerBytes);
    if (const std::optional<Message> parsed = Message::Parse(answer.data())) {
        message->merge(*parsed);
    }
    return m_list.find(machine);
}

DirectReply CommandExchange::exchangeDirect(const QString& address, quint16 port,
                                            const QByteArray& datagram, int waitMs) {
    DirectReply reply;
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
    if (m_socket->writeDatagram(datagram, host, port) < 0) {
        m_prompter.showError(m_socket->errorString());
        reply.outcome = DirectReply::Outcome::Ended;
        return reply;
    }
    m_busy = true;
    const bool answered = waitForAnswer(waitMs);
    m_busy = false;
    if (!answered) {
        reply.outcome = DirectReply::Outcome::Silent;
        return reply;
    }
    const QNetworkDatagram answer = m_socket->receiveDatagram(kMaxAnswerBytes);
    reply.outcome = DirectReply::Outcome::Answered;
    if (std::optional<Message> parsed = Message::Parse(answer.data())) {
        reply.answer = std::move(*parsed);
    }
    return reply;
}

}  // namespace station::link
