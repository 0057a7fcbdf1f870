#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "common/SettingsFile.h"

namespace station::ops {

class TelnetClient;

// What one received block does to the console's text: a block that begins with a backspace
// removes the last character (the rest of it is the terminal's erasing), one that begins with a
// bell adds nothing, any other is appended as it came.
struct ConsoleBlock {
    enum class Kind { DeleteLast, Nothing, Append };
    Kind kind = Kind::Nothing;
    QString text;

    bool operator==(const ConsoleBlock&) const = default;
};
ConsoleBlock ClassifyConsoleBlock(const QString& block);

// The automatic log-in of one connection: "am335x login:" is answered with the user and
// "Password:" with the password, each at most once, and only until the password went out or the
// operator typed; later output that shows a prompt (an echo, a file) gets no secret. A prompt
// split over several reads is still recognized.
class ConsoleLogIn {
public:
    enum class Answer { User, Password };

    void restart();
    void operatorTyped();
    bool active() const { return m_active; }
    QList<Answer> feed(const QString& text);

private:
    QString m_tail;  // the received text not yet matched, at most one prompt long while waiting
    bool m_active = false;
    bool m_userSent = false;
};

// The terminal's telnet console behind the console password: logs in by itself when the
// terminal asks for its user and password, and passes the operator's keys on one by one. The
// passwords are never shown nor logged. Main thread.
class TelnetConsole : public QObject {
    Q_OBJECT
public:
    explicit TelnetConsole(const ConsoleAccess& access, QObject* parent = nullptr);
    ~TelnetConsole() override;

    bool passwordMatches(const QString& typed) const;
    // Connects to the terminal's console port; the outcome comes as stateChanged or failed.
    void open(const QString& host);
    // Says "exit" to the shell, then closes.
    void close();
    bool isOpen() const;
    // Neither open, opening nor closing.
    bool isIdle() const;
    // The address the console was last opened for.
    QString host() const { return m_host; }
    // One typed key while open: its character goes to the terminal, which echoes it.
    void sendKey(const QString& text);

signals:
    void received(const station::ops::ConsoleBlock& block);
    void stateChanged(bool open);
    void failed(const QString& reason);

private:
    void onData(const QString& block);

    ConsoleAccess m_access;
    TelnetClient* m_client;
    ConsoleLogIn m_logIn;
    QString m_host;
};

}  // namespace station::ops
