#pragma once

#include <QByteArray>
#include <QObject>

#include "devices/THDInfo.h"
#include "link/AnswerQueue.h"

class QHostAddress;
class QSocketNotifier;
class QTimer;

namespace station::link {

// A peer's address as dotted text; IPv4 peers seen through a dual-stack socket lose their
// "::ffff:" prefix.
QString PeerAddressText(const QHostAddress& address);

// One terminal's TCP connection on a connected socket descriptor, which it owns: splits the
// byte stream into lines and writes the answers in the order their messages arrived, whatever
// order they are ready in. When the peer shuts its sending side down, the answers still owed
// are written before the connection ends. Lives in the servers' thread.
class TcpSession : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    // Answers the peer has not read yet beyond which no more of its messages are taken.
    static constexpr qsizetype kMaxUnreadAnswerBytes = 1024 * 1024;
    // How long a connection that is ending waits for the peer's own end before it is cut.
    static constexpr int kLingerMs = 5000;

    explicit TcpSession(qintptr descriptor, QObject* parent = nullptr);
    ~TcpSession() override;

    // The per-connection record: the peer's address and port and when it connected.
    const devices::THDInfo& record() const { return m_record; }

    // Reserves the answer slot of the next message; fill it later, once.
    qint64 reserveAnswer();
    void fillAnswer(qint64 slot, const QByteArray& line);  // written with CR LF
    void dropAnswer(qint64 slot);                          // the message gets no answer
    // Ends the connection once every earlier answer is written.
    void finishAfterAnswers();
    void abort();

signals:
    void lineReceived(const QByteArray& line);
    void statusText(const QString& text);
    void closed();

private:
    void onReadable();
    void takeLines();
    void writeReadyAnswers();
    void flushOutput();
    void updateReading();
    void endIfDone();
    void closeNow();

    int m_fd;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
    QTimer* m_linger = nullptr;
    devices::THDInfo m_record;
    QByteArray m_buffer;
    QByteArray m_output;  // answers the kernel has not taken yet
    AnswerQueue m_answers;
    bool m_finishing = false;  // no more messages are taken
    bool m_peerDone = false;   // the peer sends nothing more
    bool m_sentAll = false;    // our sending side is shut down
};

}  // namespace station::link
