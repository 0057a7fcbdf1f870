#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include "devices/THDInfo.h"

class QHostAddress;
class QTcpSocket;

namespace station::link {

// A peer's address as dotted text; IPv4 peers seen through a dual-stack socket lose their
// "::ffff:" prefix.
QString PeerAddressText(const QHostAddress& address);

// One terminal's TCP connection: splits the byte stream into lines and writes the answers in
// the order their messages arrived, whatever order they are ready in. Lives in the servers'
// thread.
class TcpSession : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    explicit TcpSession(QTcpSocket* socket, QObject* parent = nullptr);
    ~TcpSession() override;

    // The per-connection record: the peer's address and port and when it connected.
    const devices::THDInfo& record() const { return m_record; }

    // Reserves the answer slot of the next message; fill it later, once.
    int reserveAnswer();
    void fillAnswer(int slot, const QByteArray& line);  // written with CR LF
    void dropAnswer(int slot);                          // the message gets no answer
    // Ends the connection once every earlier answer is written.
    void finishAfterAnswers();
    void abort();

signals:
    void lineReceived(const QByteArray& line);
    void statusText(const QString& text);
    void closed();

private:
    void onReadyRead();
    void writeReadyAnswers();

    struct Answer {
        int slot;
        bool ready;
        QByteArray line;  // empty when no answer goes out
    };
    QTcpSocket* m_socket;
    devices::THDInfo m_record;
    QByteArray m_buffer;
    QList<Answer> m_answers;
    int m_nextSlot = 0;
    bool m_finishing = false;
};

}  // namespace station::link
