/*
 * Parses received telnet bytes with a five-state machine that persists across feed calls,
 * splitting them into screen data and option replies. Option requests are answered by option(),
 * which refuses all but terminal type, and a finished sub-negotiation by subnegotiation();
 * EscapeOutgoing is the sending side.
 */
#include "ops/TelnetParser.h"

namespace station::ops {

namespace {
// The SEND and IS codes of the terminal-type sub-negotiation.
constexpr char kSend = 1;
constexpr char kIs = 0;

QByteArray Command(char verb, char code) {
    QByteArray bytes;
    bytes.append(TelnetParser::kIac).append(verb).append(code);
    return bytes;
}
}  // namespace

void TelnetParser::reset() {
    m_state = State::Data;
    m_verb = 0;
    m_afterCr = false;
    m_terminalTypeOn = false;
    m_sub.clear();
}

TelnetParser::Output TelnetParser::feed(const QByteArray& bytes) {
    Output out;
    for (const char byte : bytes) {
        switch (m_state) {
            case State::Data:
                if (byte == kIac) {
                    m_state = State::Iac;
                } else if (m_afterCr && byte == '\0') {
                    m_afterCr = false;  // CR NUL is a bare CR
                } else {
                    m_afterCr = byte == '\r';
                    out.data.append(byte);
                }
                break;
            case State::Iac:
                m_afterCr = false;
                // IAC IAC stands for one data byte 0xFF.
                if (byte == kIac) {
                    out.data.append(kIac);
                    m_state = State::Data;
                } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                    m_verb = byte;
                    m_state = State::Option;
                } else if (byte == kSb) {
                    m_sub.clear();
                    m_state = State::Sub;
                } else {
                    m_state = State::Data;  // NOP, GA, AYT ...: nothing to show
                }
                break;
            case State::Option:
                // The byte after a verb is its option code; any code is taken and gets an answer
                // or nothing.
                option(m_verb, byte, out.replies);
                m_state = State::Data;
                break;
            case State::Sub:
                if (byte == kIac) {
                    m_state = State::SubIac;
                } else if (m_sub.size() < kMaxSubnegotiation) {
                    m_sub.append(byte);
                }
                break;
            case State::SubIac:
                if (byte == kSe) {
                    subnegotiation(out.replies);
                    m_state = State::Data;
                } else {
                    // Inside a sub-negotiation IAC IAC keeps one 0xFF; IAC followed by any other
                    // byte drops that byte and stays in Sub.
                    if (byte == kIac && m_sub.size() < kMaxSubnegotiation) {
                        m_sub.append(kIac);
                    }
                    m_state = State::Sub;
                }
                break;
        }
    }
    return out;
}

// Answers only what changes the state, so two refusing peers never loop.
void TelnetParser::option(char verb, char code, QByteArray& replies) {
    if (code == kTerminalType && (verb == kDo || verb == kDont)) {
        const bool wanted = verb == kDo;
        // Only a change of the agreed state is answered: a repeated DO TERMINAL-TYPE gets no
        // second WILL.
        if (wanted != m_terminalTypeOn) {
            m_terminalTypeOn = wanted;
            replies += Command(wanted ? kWill : kWont, code);
        }
        return;
    }
    // DO is refused with WONT and WILL with DONT; WONT and DONT are already refusals and get
    // nothing.
    if (verb == kDo) {
        replies += Command(kWont, code);
    } else if (verb == kWill) {
        replies += Command(kDont, code);
    }
}

void TelnetParser::subnegotiation(QByteArray& replies) {
    // Needs WILL TERMINAL-TYPE in force and a SEND request; anything else in the block is dropped.
    if (m_terminalTypeOn && m_sub.size() >= 2 && m_sub.at(0) == kTerminalType &&
        m_sub.at(1) == kSend) {
        // The reply is IAC SB 24 IS, the configured name, IAC SE.
        replies.append(kIac).append(kSb).append(kTerminalType).append(kIs);
        replies.append(m_terminalType).append(kIac).append(kSe);
    }
    m_sub.clear();
}

QByteArray TelnetParser::EscapeOutgoing(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        out.append(byte);
        if (byte == kIac) {
            out.append(kIac);
        }
    }
    return out;
}

}  // namespace station::ops
