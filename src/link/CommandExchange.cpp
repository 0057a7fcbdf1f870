#include "link/CommandExchange.h"

#include <QHostInfo>
#include <QNetworkDatagram>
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
    const int row = m_selectedRow ? m_selectedRow() : -1;
    devices::THDInfo* entry = row >= 1 ? m_list.entryAtRow(row) : nullptr;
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
    // Whatever datagram comes first is the answer; a late one waits here for the next command.
    if (!m_socket->hasPendingDatagrams() && !m_socket->waitForReadyRead(waitMs)) {
        m_prompter.showMessage(MessageBoxRequest{QStringLiteral("运输车记数系统"),
                                                 QStringLiteral("与设备通讯失败！"), mb::kOk});
        return nullptr;
    }
    const QNetworkDatagram answer = m_socket->receiveDatagram(kMaxAnswerBytes);
    if (const std::optional<Message> parsed = Message::Parse(answer.data())) {
        message->merge(*parsed);
    }
    return entry;
}

}  // namespace station::link
