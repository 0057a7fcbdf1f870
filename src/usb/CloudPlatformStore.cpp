/*
 * Sends a record to the cloud platform as one UDP datagram and, on a positive answer, uploads the
 * record's first photo over FTP. storeRecord stamps routing fields into the record. exchange
 * resolves the server once, keeps one bound socket across calls and waits up to answerWaitMs for a
 * reply from the server's address and port. The resolved address and the socket are the state
 * shared between calls; a failed send or a timeout drops the socket, so the next call starts with
 * a new one.
 */
#include "usb/CloudPlatformStore.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "link/Message.h"
#include "usb/CloudPhotoUpload.h"

namespace station::usb {

namespace {

constexpr qint64 kMaxAnswerBytes = 65536;

QString CannotConnect() {
    return QStringLiteral("不能连接到云平台！");
}

}  // namespace

CloudPlatform CloudPlatform::FromSettings(const SettingsFile& settings) {
    CloudPlatform platform;
    platform.server = settings.cloudServer();
    platform.ftpPort = settings.cloudFtpPort();
    platform.ftpUser = settings.cloudFtpUser();
    platform.ftpPassword = settings.cloudFtpPassword();
    return platform;
}

CloudPlatformStore::CloudPlatformStore(CloudPlatform platform, Callbacks callbacks)
    : m_platform(std::move(platform)), m_callbacks(std::move(callbacks)) {}

CloudPlatformStore::~CloudPlatformStore() = default;

bool CloudPlatformStore::resolveServer() {
    // The first successful resolution is kept for the life of the store.
    if (!m_serverAddress.isNull()) {
        return true;
    }
    const QString host = m_platform.server.host.trimmed();
    if (host.isEmpty()) {
        return false;
    }
    // A literal address is used as it is; only a name goes to a blocking DNS lookup, which takes
    // the first address returned.
    QHostAddress address(host);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            return false;
        }
        address = info.addresses().first();
    }
    m_serverAddress = address;
    return true;
}

bool CloudPlatformStore::exchange(const QByteArray& request, QByteArray& answer) {
    if (!resolveServer()) {
        return false;
    }
    if (!m_socket) {
        m_socket = std::make_unique<QUdpSocket>();
        // Binds to the wildcard address of the server's family, and port 0 lets the system choose
        // a free port.
        const QHostAddress any = m_serverAddress.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QHostAddress(QHostAddress::AnyIPv6)
                                     : QHostAddress(QHostAddress::AnyIPv4);
        if (!m_socket->bind(any, 0)) {
            m_socket.reset();
            return false;
        }
    }
    // A late answer to an earlier record must not pass for this record's answer.
    while (m_socket->hasPendingDatagrams()) {
        m_socket->receiveDatagram(kMaxAnswerBytes);
    }
    if (m_socket->writeDatagram(request, m_serverAddress, m_platform.server.port) < 0) {
        m_socket.reset();
        return false;
    }
    const QDeadlineTimer deadline(m_platform.answerWaitMs);
    while (true) {
        if (!m_socket->hasPendingDatagrams() &&
            !m_socket->waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())))) {
            break;
        }
        while (m_socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxAnswerBytes);
            // Only the cloud server answers; anything else on this port is dropped.
            if (datagram.senderPort() == m_platform.server.port &&
                datagram.senderAddress().isEqual(m_serverAddress,
                                                 QHostAddress::TolerantConversion)) {
                answer = datagram.data();
                return true;
            }
        }
        // Datagrams from other senders do not end the wait; the loop goes on until the deadline.
        if (deadline.hasExpired()) {
            break;
        }
    }
    // Silent: a fresh socket next time, so this record's late answer never arrives there.
    m_socket.reset();
    return false;
}

QString CloudPlatformStore::storeRecord(link::Message& record, const QString& usbRoot) {
    const QString machine = record.text(QStringLiteral("machine"));
    record.set(QStringLiteral("Dst"), QStringLiteral("TRANS"));
    record.set(QStringLiteral("Src"), machine);
    record.set(QStringLiteral("CMD"), QStringLiteral("STORE"));
    record.set(QStringLiteral("DBName"), QStringLiteral("Brumo"));

    QByteArray bytes;
    if (!exchange(record.toGbk(), bytes)) {
        return CannotConnect();
    }
    // An answer that fails to parse is treated as an empty message.
    const link::Message answer = link::Message::Parse(bytes).value_or(link::Message());
    const QString message = answer.text(QStringLiteral("Msg"));
    const qint64 result = answer.integer(QStringLiteral("Result"));
    // Result 0 means the store was refused; the photo is uploaded only after the record is stored.
    if (result == 0) {
        return QStringLiteral("云存储不成功！%1, 设备编号: %2")
            .arg(message, record.text(QStringLiteral("Src")));
    }

    const CloudUploadResult upload =
        CloudUploadPhoto(m_platform, usbRoot, record.text(QStringLiteral("img1")), machine);
    // Only a failed transfer is reported. NoPhoto, AlreadyThere and Skipped pass silently, and no
    // upload outcome changes the text returned.
    if (upload.kind == CloudUploadResult::Kind::UploadFailed && m_callbacks.uploadError) {
        m_callbacks.uploadError(upload.text);
    }

    const QString info =
        QStringLiteral("%1: %2 %3 %4")
            .arg(message, record.text(QStringLiteral("PlateNo")),
                 record.text(QStringLiteral("IoDate")), record.text(QStringLiteral("IoState")));
    // The answer's Msg and Result are written back into the caller's record, which is why the
    // record is taken by non-const reference.
    record.set(QStringLiteral("Info"), info);
    record.set(QStringLiteral("Result"), result);
    if (m_callbacks.status) {
        m_callbacks.status(info);
    }
    // Empty means stored; any other return is text for the user.
    return {};
}

}  // namespace station::usb
