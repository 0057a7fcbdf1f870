#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>

#include "ops/TelnetParser.h"

class QTcpSocket;

namespace station::ops {

// A small telnet client over one TCP connection: options are answered by TelnetParser (terminal
// type "dumb", every other option refused), received text is handed over block by block as
// it arrives (UTF-8, a character split across two blocks is kept whole). Lives on the thread
// that made it, which serves its socket; the main thread here.
class TelnetClient : public QObject {
    Q_OBJECT
public:
    explicit TelnetClient(QObject* parent = nullptr);
    ~TelnetClient() override;

    void connectToHost(const QString& host, quint16 port);
    void disconnectFromHost();
    bool isConnected() const;
    bool isIdle() const;  // neither connected nor connecting

    // Sends the text as it is (UTF-8, IAC doubled); nothing when not connected.
    void sendText(const QString& text);
    // The characters of the text one by one, then CR, which goes out as CR LF.
    void SendLine(const QString& text);

signals:
    void connected();
    void disconnected();
    void dataAvailable(const QString& block);
    // The connection could not be made or broke: the system's reason.
    void failed(const QString& reason);

private:
    void readAvailable();

    static constexpr qint64 kReadChunk = 64 * 1024;

    QTcpSocket* m_socket;
    TelnetParser m_parser;
    QStringDecoder m_decoder;
    bool m_closing = false;
};

}  // namespace station::ops
