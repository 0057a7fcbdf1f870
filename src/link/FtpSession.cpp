/*
 * Serves one FTP client that may only upload. Bytes from the control socket go through the line
 * reader and the command parser into handle, which checks each verb against the offered, refused
 * and pre-log-in sets and hands it to a do* step. A transfer needs two commands in order: PASV,
 * EPSV, PORT or EPRT sets the data mode, then STOR, APPE or STOU opens the target file, replies
 * 150 and waits for the data socket. beginTransfer then writes each read straight into the file
 * descriptor until the data side closes, and endTransfer replies and clears the data state, so
 * every file needs a fresh data command. Two single-shot timers share the session: one closes an
 * idle connection, the other gives up on a data connection that never comes; closeNow ends
 * everything and emits closed once.
 */
#include "link/FtpSession.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>

namespace station::link {

namespace {

// File commands of FTP that this server does not offer: 502, unlike unknown words (500).
const QSet<QByteArray>& NotOffered() {
    // FTP verbs that are refused. handle answers 502 for them only after log-in; before log-in
    // they get 530 like any other verb outside Open.
    static const QSet<QByteArray> verbs{
        "ABOR", "ACCT", "ADAT", "ALLO", "AUTH", "AVBL", "CCC",  "CLNT", "CONF", "CSID",
        "DELE", "DSIZ", "ENC",  "HELP", "HOST", "LANG", "LIST", "LPRT", "LPSV", "MDTM",
        "MFCT", "MFF",  "MFMT", "MIC",  "MKD",  "MLSD", "MLST", "MODE", "NLST", "PBSZ",
        "PROT", "REIN", "REST", "RETR", "RMD",  "RNFR", "RNTO", "SITE", "SIZE", "SMNT",
        "STAT", "STRU", "XCRC", "XMD5", "XMKD", "XRMD", "XSHA", "XSHA1"};
    return verbs;
}

// The verbs handle dispatches; a verb found in neither this set nor NotOffered is answered 500.
const QSet<QByteArray>& Offered() {
    static const QSet<QByteArray> verbs{"USER", "PASS", "SYST", "TYPE", "PWD",  "XPWD", "CWD",
                                        "XCWD", "CDUP", "XCUP", "PASV", "EPSV", "PORT", "EPRT",
                                        "STOR", "APPE", "STOU", "NOOP", "QUIT", "FEAT", "OPTS"};
    return verbs;
}

// Allowed before log-in.
const QSet<QByteArray>& Open() {
    // Before log-in only these verbs are taken; every other known verb gets 530.
    static const QSet<QByteArray> verbs{"USER", "PASS", "SYST", "NOOP", "QUIT", "FEAT", "OPTS"};
    return verbs;
}

QHostAddress Plain(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Opens the target for writing without following a link in its last name. `exclusive`: only a
// new file.
int OpenTarget(const QString& path, bool exclusive) {
    // O_NOFOLLOW makes the open fail when the last name is a symbolic link. O_EXCL fails with
    // EEXIST on an existing file, which doStore's unique-name loop relies on, while O_TRUNC
    // empties an existing file. Mode 0644 is applied before the process umask, and -1 with errno
    // comes back on failure.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    return ::open(QFile::encodeName(path).constData(), flags, 0644);
}

// Loops until every byte is out: 65536 bytes with a first write of 40000 leave 25536 for the next
// call. An interrupted write is retried; any other error returns false with errno as write left
// it.
bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

FtpSession::FtpSession(QTcpSocket* control, const FtpServerConfig& config, QObject* parent)
    : QObject(parent),
      m_control(control),
      m_config(config),
      m_paths(config.photoRoot),
      m_peer(Plain(control->peerAddress())) {
    // The session now owns the control socket and deletes it with itself.
    m_control->setParent(this);
    // Caps Qt's buffer at two maximum lines (8192 bytes). While a failed log-in pauses reading,
    // the rest waits in the kernel and TCP holds the client back.
    m_control->setReadBufferSize(2 * kMaxLineBytes);
    // Replies are small and the client waits for each; without this, the "226" after a "150"
    // waits for the client's delayed acknowledgement.
    m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_control, &QTcpSocket::readyRead, this, &FtpSession::onControlReadable);
    connect(m_control, &QTcpSocket::disconnected, this, &FtpSession::closeNow);
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_config.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // The reply has to come before closeNow, since reply writes nothing once the session is
        // closed.
        reply(421, QStringLiteral("Idle time-out, closing the connection."));
        closeNow();
    });
    m_dataWait.setSingleShot(true);
    m_dataWait.setInterval(m_config.dataConnectTimeoutMs);
    connect(&m_dataWait, &QTimer::timeout, this, &FtpSession::onDataWaitOver);
    // The idle clock runs from the connect; touch restarts it on each activity.
    m_idle.start();
    reply(220, QStringLiteral("Photo upload server ready."));
}

FtpSession::~FtpSession() {
    // Covers a session deleted without closeNow: an open upload file is still closed.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void FtpSession::closeNow() {
    // closeNow is reached from QUIT, both timers, a control disconnect and the server's stop; the
    // flag makes later calls no-ops, so closed is emitted once.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_idle.stop();
    m_dataWait.stop();
    resetData();
    if (m_fd >= 0) {
        ::close(m_fd);  // a broken transfer leaves what arrived
        m_fd = -1;
    }
    // readyRead and disconnected are cut first, so the disconnect below cannot call back into
    // closeNow or deliver more commands.
    m_control->disconnect(this);
    if (m_control->state() != QAbstractSocket::UnconnectedState) {
        // Pushes out a last reply such as 221 or 421 before the graceful disconnect.
        m_control->flush();
        m_control->disconnectFromHost();
    }
    emit closed();
}

void FtpSession::touch() {
    if (!m_closed) {
        m_idle.start();
    }
}

void FtpSession::reply(int code, const QString& text) {
    if (m_closed) {
        return;
    }
    // One reply line: code, a space, the UTF-8 text and CRLF, e.g. "220 Photo upload server
    // ready.".
    m_control->write(QString::number(code).toLatin1() + ' ' + text.toUtf8() + "\r\n");
}

// The first line is led by "code-", middle lines by a space and the last by "code "; the FEAT list
// gives "211-Features:", " EPRT" … " UTF8", "211 End". A one-line list gives "code text" and an
// empty list writes nothing.
void FtpSession::replyLines(int code, const QStringList& lines) {
    if (m_closed) {
        return;
    }
    QByteArray bytes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (i == 0 || last) {
            bytes += QString::number(code).toLatin1() + (last ? ' ' : '-');
        } else {
            bytes += ' ';
        }
        bytes += lines[i].toUtf8() + "\r\n";
    }
    m_control->write(bytes);
}

void FtpSession::onControlReadable() {
    if (m_paused || m_closed) {
        return;  // what is waiting stays in the socket until the delay is over
    }
    touch();
    m_lines.append(m_control->readAll());
    processLines();
}

void FtpSession::processLines() {
    // Both flags are checked again after every command, because PASS may pause the session and
    // QUIT or a failure may close it; lines still queued in the reader then wait until the pause
    // ends.
    while (!m_paused && !m_closed) {
        const std::optional<FtpLineReader::Line> line = m_lines.next();
        if (!line) {
            break;
        }
        // An over-long line is answered 500 and dropped, and the loop goes on with the next line.
        if (line->tooLong) {
            reply(500, QStringLiteral("Command line too long."));
            continue;
        }
        handle(ParseFtpCommand(line->text));
    }
}

void FtpSession::handle(const FtpCommand& command) {
    const QByteArray& verb = command.verb;
    const QString& argument = command.argument;
    // The checks run in this order: unknown (500), then log-in (530), then refused (502). So
    // before log-in a refused verb such as RETR gets 530, not 502.
    if (verb.isEmpty() || (!Offered().contains(verb) && !NotOffered().contains(verb))) {
        reply(500, QStringLiteral("Command not understood."));
        return;
    }
    if (!m_loggedIn && !Open().contains(verb)) {
        reply(530, QStringLiteral("Please log in with USER and PASS."));
        return;
    }
    if (NotOffered().contains(verb)) {
        reply(502, QStringLiteral("Command not implemented; this server only takes uploads."));
        return;
    }
    if (verb == "USER") {
        m_user = argument;
        // A new USER always logs the session out, and a fresh PASS is needed.
        m_userGiven = true;
        m_loggedIn = false;
        reply(331, QStringLiteral("Password required."));
    } else if (verb == "PASS") {
        doPass(argument);
    } else if (verb == "SYST") {
        reply(215, QStringLiteral("WIN32 Type: L8"));
    } else if (verb == "FEAT") {
        replyLines(211,
                   {QStringLiteral("Features:"), QStringLiteral("EPRT"), QStringLiteral("EPSV"),
                    QStringLiteral("PASV"), QStringLiteral("UTF8"), QStringLiteral("End")});
    } else if (verb == "OPTS") {
        if (argument.trimmed().compare(QStringLiteral("UTF8 ON"), Qt::CaseInsensitive) == 0) {
            reply(200, QStringLiteral("UTF8 on."));
        } else {
            reply(501, QStringLiteral("Option not understood."));
        }
    } else if (verb == "NOOP") {
        reply(200, QStringLiteral("OK."));
    } else if (verb == "QUIT") {
        reply(221, QStringLiteral("Goodbye."));
        closeNow();
    } else if (verb == "TYPE") {
        doType(argument);
    } else if (verb == "PWD" || verb == "XPWD") {
        // Every quote inside the folder name is doubled, so a folder /a"b is reported as "/a""b".
        QString quoted = m_cwd;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        reply(257, QLatin1Char('"') + quoted + QStringLiteral("\" is the current folder."));
    } else if (verb == "CWD" || verb == "XCWD") {
        doCwd(argument);
    } else if (verb == "CDUP" || verb == "XCUP") {
        doCwd(QStringLiteral(".."));
    } else if (verb == "PASV" || verb == "EPSV") {
        // EPSV ALL is only acknowledged: no port is opened, and PORT or EPRT are still taken
        // afterwards.
        if (verb == "EPSV" &&
            argument.trimmed().compare(QStringLiteral("ALL"), Qt::CaseInsensitive) == 0) {
            reply(200, QStringLiteral("EPSV ALL accepted."));
            return;
        }
        doPassive(verb == "EPSV");
    } else if (verb == "PORT" || verb == "EPRT") {
        doActive(argument, verb == "EPRT");
    } else if (verb == "STOR" || verb == "APPE") {
        doStore(argument, StoreKind::Replace);  // an append is a new store
    } else if (verb == "STOU") {
        doStore(argument, StoreKind::Unique);
    }
}

void FtpSession::doPass(const QString& password) {
    if (!m_userGiven) {
        reply(503, QStringLiteral("Send USER first."));
        return;
    }
    if (m_loggedIn) {
        reply(503, QStringLiteral("Already logged in."));
        return;
    }
    // Sent for every attempt, before the check, with the user name only.
    emit statusText(m_user + QStringLiteral("上传图片..."));
    if (m_user == m_config.user && password == m_config.password) {
        m_loggedIn = true;
        m_failures = 0;
        reply(230, QStringLiteral("Logged in."));
        return;
    }
    // With m_userGiven cleared, the next PASS is answered 503 until a new USER comes.
    m_userGiven = false;
    ++m_failures;
    // The delay grows with each failure and holds only this connection.
    m_paused = true;
    // Stopped so the idle timer cannot fire during the delay; touch in the handler below restarts
    // it.
    m_idle.stop();
    // With the default 1000 ms and a limit of 3, the 530 comes after 1 s, then 2 s, then 3 s, and
    // the third is followed by 421 and close. With this as the context object, the handler is
    // dropped if the session is deleted during the wait.
    QTimer::singleShot(m_config.loginDelayMs * m_failures, Qt::PreciseTimer, this, [this] {
        m_paused = false;
        reply(530, QStringLiteral("Login incorrect."));
        if (m_failures >= m_config.maxLoginFailures) {
            reply(421, QStringLiteral("Too many failed log-ins, closing the connection."));
            closeNow();
            return;
        }
        touch();
        // onControlReadable left commands sent during the delay in the socket, and their readyRead
        // has already fired, so they are read here.
        m_lines.append(m_control->readAll());
        processLines();
    });
}

void FtpSession::doType(const QString& argument) {
    // simplified trims and collapses inner whitespace, so "a  n" becomes "A N" and is accepted.
    // The type is only acknowledged: nothing is stored, and uploads are written byte for byte.
    const QString type = argument.simplified().toUpper();
    if (type == QLatin1String("I") || type == QLatin1String("A") || type == QLatin1String("A N") ||
        type == QLatin1String("L 8")) {
        reply(200, QStringLiteral("Type set to ") + type + QLatin1Char('.'));
    } else {
        reply(504, QStringLiteral("Type not offered."));
    }
}

void FtpSession::doCwd(const QString& argument) {
    if (argument.isEmpty()) {
        reply(501, QStringLiteral("Folder name required."));
        return;
    }
    // The argument is resolved against the current folder. A path the resolver rejects or
    // ensureFolder refuses leaves m_cwd unchanged and gets 550.
    const std::optional<QString> folder = FtpPathResolver::VirtualPath(m_cwd, argument);
    if (!folder || !m_paths.ensureFolder(*folder)) {
        reply(550, QStringLiteral("Folder not allowed."));
        return;
    }
    m_cwd = *folder;
    reply(250, QStringLiteral("Folder changed."));
}

void FtpSession::resetData() {
    m_dataWait.stop();
    m_dataMode = DataMode::None;
    m_transferring = false;
    m_dataConnected = false;
    if (m_passive) {
        m_passive->close();
        m_passive->deleteLater();
        m_passive = nullptr;
    }
    if (m_data) {
        // Signals are cut before abort, so the abort's disconnected and error signals cannot reach
        // onDataClosed or endTransfer.
        m_data->disconnect(this);
        m_data->abort();
        // deleteLater rather than delete, since this may run inside a signal from that same
        // socket.
        m_data->deleteLater();
        m_data = nullptr;
    }
}

void FtpSession::doPassive(bool extended) {
    if (m_transferring) {
        reply(503, QStringLiteral("A transfer is in progress."));
        return;
    }
    // Any earlier listener or data socket is dropped, so only the newest PASV or EPSV counts.
    resetData();
    const QHostAddress local = Plain(m_control->localAddress());
    // A 227 reply carries only four address bytes, so plain PASV needs an IPv4 local address; EPSV
    // sends the port alone.
    if (!extended && local.protocol() != QAbstractSocket::IPv4Protocol) {
        reply(425, QStringLiteral("Use EPSV on this connection."));
        return;
    }
    m_passive = new QTcpServer(this);
    m_passive->setMaxPendingConnections(1);
    // Listens on the address the client reached, with port 0 letting the system pick a free port.
    if (!m_passive->listen(local, 0)) {
        m_passive->deleteLater();
        m_passive = nullptr;
        reply(425, QStringLiteral("Cannot open a data port."));
        return;
    }
    connect(m_passive, &QTcpServer::newConnection, this, &FtpSession::onPassiveConnection);
    m_dataMode = DataMode::Passive;
    const quint16 port = m_passive->serverPort();
    if (extended) {
        reply(229, QStringLiteral("Entering Extended Passive Mode (|||%1|).").arg(port));
        return;
    }
    const quint32 ip = local.toIPv4Address();
    reply(227, QStringLiteral("Entering Passive Mode (%1,%2,%3,%4,%5,%6).")
                   .arg(ip >> 24)
                   .arg((ip >> 16) & 0xff)
                   .arg((ip >> 8) & 0xff)
                   .arg(ip & 0xff)
                   .arg(port >> 8)
                   .arg(port & 0xff));
}

void FtpSession::onPassiveConnection() {
    while (m_passive && m_passive->hasPendingConnections()) {
        QTcpSocket* socket = m_passive->nextPendingConnection();
        // Only the client itself may use its data port.
        if (m_data || Plain(socket->peerAddress()) != m_peer) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_data = socket;
        m_data->setParent(this);
        m_dataConnected = true;
        // After the one accepted socket the listener stops taking connections; resetData deletes
        // it later.
        m_passive->close();
        // If STOR came first the transfer starts now; otherwise doStore starts it when it finds
        // m_dataConnected set.
        if (m_transferring) {
            beginTransfer();
        }
    }
}

void FtpSession::doActive(const QString& argument, bool extended) {
    if (m_transferring) {
        reply(503, QStringLiteral("A transfer is in progress."));
        return;
    }
    // The old data state is dropped before parsing, so a rejected argument also leaves the session
    // with no data mode.
    resetData();
    const std::optional<FtpHostPort> target =
        extended ? ParseEprtArgument(argument) : ParsePortArgument(argument);
    if (!target) {
        reply(501, QStringLiteral("Address not understood."));
        return;
    }
    // Data goes only back to the client's own address, never to a third host or a low port.
    if (Plain(target->address) != m_peer || target->port < 1024) {
        reply(501, QStringLiteral("Data connection only to the client's own address."));
        return;
    }
    // Only stored here; doStore makes the connection.
    m_activeTarget = *target;
    m_dataMode = DataMode::Active;
    reply(200, QStringLiteral("Data address accepted."));
}

void FtpSession::doStore(const QString& argument, StoreKind kind) {
    if (m_transferring) {
        reply(503, QStringLiteral("A transfer is in progress."));
        return;
    }
    if (m_dataMode == DataMode::None) {
        reply(425, QStringLiteral("Use PASV, EPSV, PORT or EPRT first."));
        return;
    }
    QString file = argument;
    // STOU without a name stores under "upload".
    if (kind == StoreKind::Unique && file.isEmpty()) {
        file = QStringLiteral("upload");
    }
    const std::optional<QString> virtualFile = FtpPathResolver::VirtualPath(m_cwd, file);
    // An empty STOR name, or a path that VirtualPath or storeTarget rejects, gives no target.
    const std::optional<QString> target =
        virtualFile && !file.isEmpty() ? m_paths.storeTarget(*virtualFile) : std::nullopt;
    if (!target) {
        // A failure also clears the data mode, so the client needs a new data command before it
        // tries again.
        resetData();
        reply(550, QStringLiteral("Cannot store there."));
        return;
    }
    QString path = *target;
    if (kind == StoreKind::Unique) {
        m_fd = OpenTarget(path, true);
        // Tries the name, then name.1, name.2 and so on up to name.9999 while each one exists. Any
        // other error, or all names taken, ends with m_fd below 0.
        for (int n = 1; m_fd < 0 && errno == EEXIST && n < 10000; ++n) {
            path = *target + QLatin1Char('.') + QString::number(n);
            m_fd = OpenTarget(path, true);
        }
    } else {
        m_fd = OpenTarget(path, false);
    }
    if (m_fd < 0) {
        resetData();
        reply(550, QStringLiteral("Cannot create the file."));
        return;
    }
    // The last part of the path, shown in STOU's 150 reply and in the final 226.
    m_storedName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    m_transferring = true;
    reply(150, kind == StoreKind::Unique ? QStringLiteral("FILE: ") + m_storedName
                                         : QStringLiteral("Ready to receive."));
    // From here the data connection has dataConnectTimeoutMs (30 s by default) to come, or
    // onDataWaitOver answers 425.
    m_dataWait.start();
    if (m_dataMode == DataMode::Active) {
        m_data = new QTcpSocket(this);
        connect(m_data, &QTcpSocket::connected, this, [this] {
            m_dataConnected = true;
            beginTransfer();
        });
        // Acts only before the connection is up; once it is, beginTransfer's own error handler
        // takes over.
        connect(m_data, &QTcpSocket::errorOccurred, this, [this] {
            if (!m_dataConnected) {
                endTransfer(425, QStringLiteral("Cannot open the data connection."));
            }
        });
        m_data->connectToHost(m_activeTarget.address, m_activeTarget.port);
    } else if (m_dataConnected) {
        beginTransfer();
    }
}

void FtpSession::beginTransfer() {
    m_dataWait.stop();
    // Caps what Qt buffers from the data socket at 256 KiB.
    m_data->setReadBufferSize(kDataReadBuffer);
    connect(m_data, &QTcpSocket::readyRead, this, &FtpSession::onDataReadable);
    connect(m_data, &QTcpSocket::disconnected, this, &FtpSession::onDataClosed);
    connect(m_data, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is the normal end of an upload, and onDataClosed answers it with 226.
        // Other errors give 426 and keep the partial file.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            endTransfer(426, QStringLiteral("Data connection broken; the file keeps what came."));
        }
    });
    // Bytes that came before these connections, on a passive socket accepted before STOR, raise no
    // new readyRead, so they are read now.
    onDataReadable();
    // A client that sent everything and closed before STOR will not emit disconnected again, so
    // the end is handled here.
    if (m_data && m_data->state() == QAbstractSocket::UnconnectedState) {
        onDataClosed();
    }
}

void FtpSession::onDataReadable() {
    // Nothing to do without a socket or an open file, as after endTransfer.
    if (!m_data || m_fd < 0) {
        return;
    }
    // Data counts as activity, so a long upload is not cut off by the control connection's idle
    // timer.
    touch();
    char buffer[64 * 1024];
    while (m_data && m_data->bytesAvailable() > 0) {
        const qint64 got = m_data->read(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        if (!WriteAll(m_fd, buffer, got)) {
            endTransfer(452, QStringLiteral("Cannot write the file; the file keeps what came."));
            return;
        }
    }
}

void FtpSession::onDataClosed() {
    if (!m_transferring) {
        return;
    }
    // Reads any bytes still waiting first. If that write fails, endTransfer has already replied
    // 452 and cleared m_transferring, so no 226 follows.
    onDataReadable();
    if (m_transferring) {
        endTransfer(226, QStringLiteral("Transfer complete (") + m_storedName + QLatin1Char(')'));
    }
}

void FtpSession::onDataWaitOver() {
    // A time-out after the transfer has ended does nothing.
    if (m_transferring) {
        endTransfer(425, QStringLiteral("No data connection came."));
    }
}

void FtpSession::endTransfer(int code, const QString& text) {
    if (m_fd >= 0) {
        // A failing close can be the first sign of a failed write, so a success becomes 452; other
        // codes keep their text.
        if (::close(m_fd) != 0 && code == 226) {
            code = 452;
        }
        m_fd = -1;
    }
    resetData();
    reply(code, text);
    // The idle clock restarts from the end of the transfer.
    touch();
}

}  // namespace station::link
