#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>

#include "common/SettingsFile.h"

class QUdpSocket;

namespace station {
class KeyState;
class Prompter;
}  // namespace station
namespace station::devices {
class NetDeviceList;
struct THDInfo;
}  // namespace station::devices

namespace station::link {

class Message;

// Where the cloud relay is; an empty host means none is configured.
// One operator command to the terminal selected in the network list, answered by one datagram.
// Holds the station's command socket for the life of the window; main thread only.
class CommandExchange {
public:
    static constexpr int kDefaultWaitMs = 200;
    static constexpr qint64 kMaxAnswerBytes = 8192;

    CommandExchange(devices::NetDeviceList& list, std::function<int()> selectedRow,
                    const KeyState& keys, Prompter& prompter, CloudServer cloud);
    ~CommandExchange();

    // Sends `message` to the selected terminal, or through the cloud relay while Ctrl is held,
    // and merges the first answer within `waitMs` into it. Gives the terminal's entry, or nullptr
    // when nothing is selected, the terminal has no address, or no answer came (each told to
    // the operator). Without a message it only checks the selection.
    devices::THDInfo* SendToSelectedDevice(Message* message, int waitMs = kDefaultWaitMs);

    quint16 localPort() const;

private:
    bool sendToCloud(Message& message, const devices::THDInfo& entry);

    devices::NetDeviceList& m_list;
    std::function<int()> m_selectedRow;
    const KeyState& m_keys;
    Prompter& m_prompter;
    CloudServer m_cloud;
    QUdpSocket* m_socket;
};

}  // namespace station::link
