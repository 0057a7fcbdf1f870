#include "ops/TelnetConsole.h"

#include "ops/TelnetClient.h"

namespace station::ops {

ConsoleBlock ClassifyConsoleBlock(const QString& block) {
    if (block.startsWith(QChar(8))) {
        return {ConsoleBlock::Kind::DeleteLast, QString()};
    }
    if (block.isEmpty() || block.startsWith(QChar(7))) {
        return {ConsoleBlock::Kind::Nothing, QString()};
    }
    return {ConsoleBlock::Kind::Append, block};
}

TelnetConsole::TelnetConsole(const ConsoleAccess& access, QObject* parent)
    : QObject(parent), m_access(access), m_client(new TelnetClient(this)) {
    connect(m_client, &TelnetClient::connected, this, [this] { emit stateChanged(true); });
    connect(m_client, &TelnetClient::disconnected, this, [this] { emit stateChanged(false); });
    connect(m_client, &TelnetClient::failed, this, &TelnetConsole::failed);
    connect(m_client, &TelnetClient::dataAvailable, this, &TelnetConsole::onData);
}

TelnetConsole::~TelnetConsole() = default;

bool TelnetConsole::passwordMatches(const QString& typed) const {
    return typed == m_access.consolePassword;
}

void TelnetConsole::open(const QString& host) {
    m_client->connectToHost(host, m_access.telnetPort);
}

void TelnetConsole::close() {
    m_client->SendLine(QStringLiteral("exit"));
    m_client->disconnectFromHost();
}

bool TelnetConsole::isOpen() const {
    return m_client->isConnected();
}

void TelnetConsole::sendKey(const QString& text) {
    // Enter ends a line as SendLine does: CR LF on the wire.
    if (text == QLatin1String("\r")) {
        m_client->SendLine(QString());
    } else {
        m_client->sendText(text);
    }
}

void TelnetConsole::onData(const QString& block) {
    emit received(ClassifyConsoleBlock(block));
    if (block.contains(QLatin1String("am335x login:"))) {
        m_client->SendLine(m_access.telnetUser);
    }
    if (block.contains(QLatin1String("Password:"))) {
        m_client->SendLine(m_access.telnetPassword);
    }
}

}  // namespace station::ops
