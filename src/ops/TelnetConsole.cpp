/*
 * Runs the terminal's console over a TelnetClient: each received block is classified for the
 * screen, then fed to ConsoleLogIn, whose answers go back as lines holding the configured user or
 * password. A connection restarts the log-in; any key the operator sends ends it, so only prompts
 * seen before that get a secret.
 */
#include "ops/TelnetConsole.h"

#include <algorithm>

#include "ops/TelnetClient.h"

namespace station::ops {

ConsoleBlock ClassifyConsoleBlock(const QString& block) {
    // The backspace test comes first, so a block such as backspace, space, backspace counts once
    // as DeleteLast rather than being appended.
    if (block.startsWith(QChar(8))) {
        return {ConsoleBlock::Kind::DeleteLast, QString()};
    }
    if (block.isEmpty() || block.startsWith(QChar(7))) {
        return {ConsoleBlock::Kind::Nothing, QString()};
    }
    return {ConsoleBlock::Kind::Append, block};
}

namespace {
const QString kUserPrompt = QStringLiteral("am335x login:");
const QString kPasswordPrompt = QStringLiteral("Password:");
}  // namespace

void ConsoleLogIn::restart() {
    m_tail.clear();
    m_active = true;
    m_userSent = false;
}

void ConsoleLogIn::operatorTyped() {
    m_active = false;
    m_tail.clear();
}

QList<ConsoleLogIn::Answer> ConsoleLogIn::feed(const QString& text) {
    QList<Answer> answers;
    if (!m_active) {
        return answers;
    }
    m_tail += text;
    while (m_active) {
        // Once the user went out its prompt is no longer looked for, so only Password: can still
        // match.
        const qsizetype user = m_userSent ? -1 : m_tail.indexOf(kUserPrompt);
        const qsizetype password = m_tail.indexOf(kPasswordPrompt);
        if (user < 0 && password < 0) {
            // Keep what could still be the start of a prompt.
            m_tail = m_tail.right(std::max(kUserPrompt.size(), kPasswordPrompt.size()) - 1);
            break;
        }
        // The earlier prompt wins; with both in one read the user is answered, the text up to its
        // prompt dropped, and the loop then finds the password.
        if (user >= 0 && (password < 0 || user < password)) {
            answers << Answer::User;
            m_userSent = true;
            m_tail.remove(0, user + kUserPrompt.size());
        } else {
            answers << Answer::Password;
            // This also clears m_active, which ends the loop.
            operatorTyped();  // the log-in is done
        }
    }
    return answers;
}

TelnetConsole::TelnetConsole(const ConsoleAccess& access, QObject* parent)
    : QObject(parent), m_access(access), m_client(new TelnetClient(this)) {
    connect(m_client, &TelnetClient::connected, this, [this] {
        m_logIn.restart();
        emit stateChanged(true);
    });
    connect(m_client, &TelnetClient::disconnected, this, [this] { emit stateChanged(false); });
    connect(m_client, &TelnetClient::failed, this, &TelnetConsole::failed);
    connect(m_client, &TelnetClient::dataAvailable, this, &TelnetConsole::onData);
}

TelnetConsole::~TelnetConsole() = default;

bool TelnetConsole::passwordMatches(const QString& typed) const {
    return typed == m_access.consolePassword;
}

void TelnetConsole::open(const QString& host) {
    m_host = host;
    m_client->connectToHost(host, m_access.telnetPort);
}

void TelnetConsole::close() {
    // The exit line is written while still connected; disconnectFromHost then flushes it before
    // closing.
    m_client->SendLine(QStringLiteral("exit"));
    m_client->disconnectFromHost();
}

bool TelnetConsole::isOpen() const {
    return m_client->isConnected();
}

bool TelnetConsole::isIdle() const {
    return m_client->isIdle();
}

void TelnetConsole::sendKey(const QString& text) {
    if (!isOpen()) {
        return;
    }
    // Any key, even one sent before a prompt appears, stops the automatic log-in for this
    // connection.
    m_logIn.operatorTyped();
    // Enter ends a line as SendLine does: CR LF on the wire.
    if (text == QLatin1String("\r")) {
        m_client->SendLine(QString());
    } else {
        m_client->sendText(text);
    }
}

void TelnetConsole::onData(const QString& block) {
    emit received(ClassifyConsoleBlock(block));
    for (const ConsoleLogIn::Answer answer : m_logIn.feed(block)) {
        m_client->SendLine(answer == ConsoleLogIn::Answer::User ? m_access.telnetUser
                                                                : m_access.telnetPassword);
    }
}

}  // namespace station::ops
