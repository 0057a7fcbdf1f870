#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>
#include <optional>

#include "link/Message.h"

#include "common/SettingsFile.h"

class QEventLoop;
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
// box, the operator's abort, or another exchange still waiting.
struct DirectReply {
    enum class Outcome { Answered, Silent, Ended };
    Outcome outcome = Outcome::Silent;
    Message answer;
    QByteArray text;  // the answer's bytes as they came
};

// One operator command to the terminal selected in the network list, answered by one datagram.
// Holds the station's command socket for the life of the window; main thread only.
//
// While it waits for an answer the window keeps painting and timers and sockets are served,
// but user input waits until the answer is in (unless the caller admits it, below); a command
// started meanwhile by other means (a timer, a queued call) is refused without a word, so one
// exchange runs at a time.
//
// No message carries a sequence number, so the answer is the first datagram from the address
// the command went to (the terminal's, or the cloud relay's) that arrives after the send:
// whatever waited on the socket before (a late answer to an earlier command) is dropped, and
// so is a datagram from any other address, while the wait goes on. The sender's port is not
// compared: a terminal's reply port is not known.
class CommandExchange {
public:
    static constexpr int kDefaultWaitMs = 200;
    // A whole UDP datagram: a camera search's output can be longer than 8 KB, and a cut answer
    // would read as no answer at all.
    static constexpr qint64 kMaxAnswerBytes = 65507;

    CommandExchange(devices::NetDeviceList& list, std::function<int()> selectedRow,
                    const KeyState& keys, Prompter& prompter, CloudServer cloud);
    ~CommandExchange();

    // Sends `message` to the selected terminal, or through the cloud relay while Ctrl is held,
    // and merges the first answer within `waitMs` into it. Gives the terminal's entry, or nullptr
    // when nothing is selected, the terminal has no address, or no answer came (each told to
    // the operator). Without a message it only checks the selection.
    devices::THDInfo* SendToSelectedDevice(Message* message, int waitMs = kDefaultWaitMs);

    // Tells whether a datagram from the right sender answers the message sent.
    using AnswerTest = std::function<bool(const QByteArray& answer)>;
    // Sends `datagram` as it is to `address`:`port` from the same socket, never through the
    // cloud relay, and takes the first datagram from that address that arrives within `waitMs`
    // (and passes `answers`, when given); any other is dropped while the wait goes on.
    // A socket error is shown in the error box.
    DirectReply exchangeDirect(const QString& address, quint16 port, const QByteArray& datagram,
                               int waitMs, const AnswerTest& answers = {});

    // Ends the wait now running, if any, at once: its command ends without an answer and without
    // the failure box (SendToSelectedDevice gives nullptr, exchangeDirect Outcome::Ended). For a
    // cancel button served during the wait; no effect when nothing waits.
    void abort();
    // While on, the waits let user input through, so that a cancel button can call abort(). Only
    // for a caller that keeps an application-modal window up meanwhile: modality keeps the input
    // of every other window out.
    void setWaitAdmitsInput(bool admits) { m_admitInput = admits; }
    bool waitAdmitsInput() const { return m_admitInput; }

    // The entry of the selected terminal row; nullptr for the title row or no selection.
    devices::THDInfo* selectedEntry() const;
    // An exchange is waiting for its answer.
    bool busy() const { return m_busy; }

    quint16 localPort() const;

private:
    enum class Wait { Answered, Silent, Aborted };

    // The address the command goes to through the relay; nullopt when it cannot (already told).
    std::optional<QHostAddress> cloudAddress();
    // Drops every datagram already waiting: none can answer a command not yet sent.
    void dropPending();
    // Waits without blocking the window for a datagram from `from` (passing `answers`, when
    // given), dropping others; the answer lands in `answer`.
    Wait waitForAnswer(const QHostAddress& from, int waitMs, QByteArray& answer,
                       const AnswerTest& answers = {});

    devices::NetDeviceList& m_list;
    std::function<int()> m_selectedRow;
    const KeyState& m_keys;
    Prompter& m_prompter;
    CloudServer m_cloud;
    QUdpSocket* m_socket;
    bool m_busy = false;
    bool m_admitInput = false;
    bool m_aborted = false;
    QEventLoop* m_waitLoop = nullptr;  // the running wait's loop, for abort()
};

}  // namespace station::link
