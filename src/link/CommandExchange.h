#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>

#include "link/Message.h"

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

// What a direct exchange gave: an answer (its message; empty when it was no JSON object), no
// answer within the wait, or the end of the command: a socket error, already shown in the error
// box, or another exchange still waiting.
struct DirectReply {
    enum class Outcome { Answered, Silent, Ended };
    Outcome outcome = Outcome::Silent;
    Message answer;
};

// One operator command to the terminal selected in the network list, answered by one datagram.
// Holds the station's command socket for the life of the window; main thread only.
//
// While it waits for an answer the window keeps painting and timers and sockets are served,
// but user input waits until the answer is in; a command started meanwhile by other means
// (a timer, a queued call) is refused without a word, so one exchange runs at a time.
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

    // Sends `datagram` as it is to `address`:`port` from the same socket, never through the
    // cloud relay, and takes the first datagram that arrives within `waitMs`. A socket error
    // is shown in the error box.
    DirectReply exchangeDirect(const QString& address, quint16 port, const QByteArray& datagram,
                               int waitMs);

    // The entry of the selected terminal row; nullptr for the title row or no selection.
    devices::THDInfo* selectedEntry() const;
    // An exchange is waiting for its answer.
    bool busy() const { return m_busy; }

    quint16 localPort() const;

private:
    bool sendToCloud(Message& message, const devices::THDInfo& entry);
    // Waits for a datagram without blocking the window; false when none came in time.
    bool waitForAnswer(int waitMs);

    devices::NetDeviceList& m_list;
    std::function<int()> m_selectedRow;
    const KeyState& m_keys;
    Prompter& m_prompter;
    CloudServer m_cloud;
    QUdpSocket* m_socket;
    bool m_busy = false;
};

}  // namespace station::link
