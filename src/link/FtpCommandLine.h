#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>

namespace station::link {

// One FTP command line from a client, its line end already removed.
struct FtpCommand {
    QByteArray verb;  // upper case; empty when the line is not a command at all
    QString argument;
};

// Splits a command line into its verb and argument. The argument is read as UTF-8 when it is
// valid UTF-8, else as GBK. A verb is 3 or 4 letters; anything else leaves `verb` empty. Never
// fails on any bytes.
FtpCommand ParseFtpCommand(const QByteArray& line);

// A data connection's target as PORT "h1,h2,h3,h4,p1,p2" or EPRT "|1|addr|port|" gives it.
struct FtpHostPort {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<FtpHostPort> ParsePortArgument(const QString& argument);
std::optional<FtpHostPort> ParseEprtArgument(const QString& argument);

// Collects command lines from the control connection's bytes. A line longer than `maxLine` is
// dropped up to its end and reported as too long, so memory never grows past it.
class FtpLineReader {
public:
    explicit FtpLineReader(qsizetype maxLine) : m_maxLine(maxLine) {}

    struct Line {
        QByteArray text;
        bool tooLong = false;
    };
    void append(const QByteArray& bytes);
    // The next complete line, without CR LF, or nothing yet.
    std::optional<Line> next();
    qsizetype buffered() const { return m_buffer.size(); }

private:
    qsizetype m_maxLine;
    QByteArray m_buffer;
    bool m_discarding = false;  // inside a line that was too long
    bool m_reportTooLong = false;
};

}  // namespace station::link
