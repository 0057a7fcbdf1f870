/*
 * Parses the FTP control connection. FtpLineReader cuts received bytes into bounded lines, and
 * ParseFtpCommand splits each line into a verb and a decoded argument. The PORT and EPRT parsers
 * turn an argument into a data connection's address and port. Only the line reader keeps state
 * between calls: its buffer and its discard flags.
 */
#include "link/FtpCommandLine.h"

#include <QStringDecoder>
#include <QStringList>

#include "common/Gbk.h"

namespace station::link {

namespace {

// E.g. "USER" or "cwd" pass; "CD", "STORE" or "US3R" fail.
bool IsVerb(const QByteArray& word) {
    if (word.size() < 3 || word.size() > 4) {
        return false;
    }
    for (const char c : word) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            return false;
        }
    }
    return true;
}

QString DecodeArgument(const QByteArray& bytes) {
    // Stateless, so the whole argument is one decode; any invalid UTF-8 sequence sends the whole
    // argument to GBK.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = FromGbk(bytes);
    }
    return text;
}

std::optional<int> Number(const QString& text, int low, int high) {
    bool ok = false;
    const QString trimmed = text.trimmed();
    // At most 5 digits, so toInt cannot overflow; signs and inner blanks are refused. E.g. " 255 "
    // gives 255, "+5" nothing.
    if (trimmed.isEmpty() || trimmed.size() > 5) {
        return std::nullopt;
    }
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const int value = trimmed.toInt(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

FtpCommand ParseFtpCommand(const QByteArray& line) {
    FtpCommand command;
    const qsizetype space = line.indexOf(' ');
    // The verb is what comes before the first space, or the whole line. The argument is everything
    // after that one space, including any further leading spaces.
    const QByteArray word = space < 0 ? line : line.left(space);
    if (!IsVerb(word)) {
        return command;
    }
    command.verb = word.toUpper();
    if (space >= 0) {
        command.argument = DecodeArgument(line.mid(space + 1));
    }
    return command;
}

QString PrintableUserName(const QString& user) {
    QString shown;
    qsizetype kept = 0;
    for (const uint code : user.toUcs4()) {
        // Keeps at most kMaxShownUserName code points. Controls, format and private-use
        // characters, unassigned code points and line or paragraph separators each become '?'.
        if (kept == kMaxShownUserName) {
            break;
        }
        ++kept;
        switch (QChar::category(char32_t(code))) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_PrivateUse:
            case QChar::Other_NotAssigned:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                shown += QLatin1Char('?');
                break;
            default:
                shown += QStringView(QChar::fromUcs4(char32_t(code)));
        }
    }
    return shown;
}

std::optional<FtpHostPort> ParsePortArgument(const QString& argument) {
    const QStringList parts = argument.split(QLatin1Char(','));
    if (parts.size() != 6) {
        return std::nullopt;
    }
    int values[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<int> value = Number(parts[i], 0, 255);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    FtpHostPort target;
    target.address = QHostAddress(quint32(values[0]) << 24 | quint32(values[1]) << 16 |
                                  quint32(values[2]) << 8 | quint32(values[3]));
    target.port = quint16(values[4] * 256 + values[5]);
    if (target.port == 0) {
        return std::nullopt;
    }
    return target;
}

std::optional<FtpHostPort> ParseEprtArgument(const QString& argument) {
    if (argument.size() < 2) {
        return std::nullopt;
    }
    const QChar delimiter = argument.front();
    if (delimiter.unicode() < 33 || delimiter.unicode() > 126) {
        return std::nullopt;
    }
    const QStringList parts = argument.split(delimiter);
    // "", protocol, address, port, ""
    if (parts.size() != 5 || !parts[0].isEmpty() || !parts[4].isEmpty()) {
        return std::nullopt;
    }
    const std::optional<int> protocol = Number(parts[1], 1, 2);
    const std::optional<int> port = Number(parts[3], 1, 65535);
    if (!protocol || !port) {
        return std::nullopt;
    }
    FtpHostPort target;
    if (!target.address.setAddress(parts[2])) {
        return std::nullopt;
    }
    const auto family = target.address.protocol();
    if ((*protocol == 1) != (family == QAbstractSocket::IPv4Protocol)) {
        return std::nullopt;
    }
    target.port = quint16(*port);
    return target;
}

void FtpLineReader::append(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    // Bytes of an over-long line are dropped until its newline arrives. Then next reports it once
    // as too long, and the bytes after it are kept.
    if (m_discarding) {
        const qsizetype end = rest.indexOf('\n');
        if (end < 0) {
            return;
        }
        m_discarding = false;
        m_reportTooLong = true;
        rest = rest.sliced(end + 1);
    }
    m_buffer.append(rest);
}

std::optional<FtpLineReader::Line> FtpLineReader::next() {
    if (m_reportTooLong) {
        m_reportTooLong = false;
        return Line{QByteArray(), true};
    }
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        // A partial line already past the limit is discarded now, so the buffer stops growing with
        // it. It is reported when its end arrives.
        if (m_buffer.size() > m_maxLine) {
            m_buffer.clear();
            m_discarding = true;
        }
        return std::nullopt;
    }
    // E.g. with maxLine 10, "ABCDEFGHIJKL\n" has its newline at 12 and is dropped and reported. A
    // trailing CR counts toward the length.
    if (end > m_maxLine) {
        m_buffer.remove(0, end + 1);
        return Line{QByteArray(), true};
    }
    Line line{m_buffer.left(end), false};
    m_buffer.remove(0, end + 1);
    // Only one CR right before the LF is removed; a bare LF also ends a line.
    if (line.text.endsWith('\r')) {
        line.text.chop(1);
    }
    return line;
}

}  // namespace station::link
