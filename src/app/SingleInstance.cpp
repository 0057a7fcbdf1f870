/*
 * Keeps one station per user and data folder through a named local socket. A start first calls
 * CheckSingleInstance, which connects to that name, sends a raise request and records from the
 * answer whether the running station has a window. After its gates pass, the start calls listen.
 * From then on each raise request is answered with the role; for a window station it becomes
 * raiseRequested at once, or is held until windowReady.
 */
#include "app/SingleInstance.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace station {

namespace {
constexpr int kConnectTimeoutMs = 1000;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaiseAnswer = QByteArrayLiteral("ok\n");
const QByteArray kHeadlessAnswer = QByteArrayLiteral("headless\n");
}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_name(ServerName(dataFolder)) {}

SingleInstance::~SingleInstance() = default;

// The canonical path makes two spellings of one folder give one name; for user id 1000 the name is
// tripstation-1000- followed by the first 16 hex digits of the path's SHA-256.
QString SingleInstance::ServerName(const QString& dataFolder) {
    const QByteArray folder = QDir(dataFolder).canonicalPath().toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tripstation-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::CheckSingleInstance() {
    m_found = Found::None;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return true;  // nobody listens; a socket left by a crashed station does not count
    }
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    // Waits in steps of up to a second until a whole line has arrived or a wait times out.
    while (!socket.canReadLine() && socket.waitForReadyRead(kConnectTimeoutMs)) {
    }
    // No answer: a window station still busy with its set-up; it raises its window later.
    m_found = socket.canReadLine() && socket.readLine(64) == kHeadlessAnswer ? Found::Headless
                                                                             : Found::Window;
    socket.disconnectFromServer();
    return false;
}

bool SingleInstance::listen(Role role) {
    // A second call keeps the first role and server.
    if (m_server) {
        return true;
    }
    m_role = role;
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to the user running the station.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket file left behind by a station that died; we checked nobody answers on it.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::windowReady() {
    m_windowReady = true;
    // Several raises asked for during the set-up collapse into one.
    if (m_raisePending) {
        m_raisePending = false;
        emit raiseRequested();
    }
}

void SingleInstance::onRaiseRequest() {
    if (m_role == Role::Headless) {
        return;
    }
    if (m_windowReady) {
        emit raiseRequested();
    } else {
        m_raisePending = true;
    }
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->canReadLine() && socket->readLine(64) == kRaiseRequest) {
                socket->write(m_role == Role::Headless ? kHeadlessAnswer : kRaiseAnswer);
                socket->flush();
                onRaiseRequest();
            }
        });
    }
}

std::optional<QString> PromptWhileAlone::askPassword(const QString& engineText) {
    if (!m_instance.CheckSingleInstance()) {
        return std::nullopt;
    }
    return m_prompt.askPassword(engineText);
}

}  // namespace station
