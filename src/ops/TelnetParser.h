#pragma once

#include <QByteArray>

namespace station::ops {

// The telnet protocol of the console, both ways, without a socket. Every option is refused
// except the terminal type, which is offered as the one name given. Pure and bounded: any bytes
// are taken, a sub-negotiation longer than kMaxSubnegotiation is cut, nothing grows beyond that.
class TelnetParser {
public:
    static constexpr char kIac = char(0xFF);
    static constexpr char kDont = char(0xFE);
    static constexpr char kDo = char(0xFD);
    static constexpr char kWont = char(0xFC);
    static constexpr char kWill = char(0xFB);
    static constexpr char kSb = char(0xFA);
    static constexpr char kSe = char(0xF0);
    static constexpr char kTerminalType = char(24);
    static constexpr int kMaxSubnegotiation = 64;

    // What one piece of received bytes gave: the data for the screen and what the client has to
    // send back for the options.
    struct Output {
        QByteArray data;
        QByteArray replies;
    };

    explicit TelnetParser(QByteArray terminalType = QByteArrayLiteral("dumb"))
        : m_terminalType(std::move(terminalType)) {}

    // The state carries over between calls: a command split across two pieces is understood.
    Output feed(const QByteArray& bytes);
    // A fresh connection starts with no option agreed.
    void reset();

    // Bytes to send as data: IAC doubled.
    static QByteArray EscapeOutgoing(const QByteArray& bytes);

private:
    enum class State { Data, Iac, Option, Sub, SubIac };

    void option(char verb, char code, QByteArray& replies);
    void subnegotiation(QByteArray& replies);

    QByteArray m_terminalType;
    State m_state = State::Data;
    char m_verb = 0;
    bool m_afterCr = false;
    bool m_terminalTypeOn = false;  // WILL TERMINAL-TYPE was sent and not withdrawn
    QByteArray m_sub;
};

}  // namespace station::ops
