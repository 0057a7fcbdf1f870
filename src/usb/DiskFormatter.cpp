/*
 * Formats the disk behind a mount root through the UDisks2 service over D-Bus. The mount's source
 * device is found in /proc/self/mountinfo, and Manager.ResolveDevice turns it into a block object.
 * The current label is read, then the block is unmounted, formatted as vfat with that label, and
 * mounted again; the new mount point is returned. Every step blocks on a private bus connection
 * with a unique name, which a guard disconnects on every return. A D-Bus error at any step stops
 * the sequence with a message; a missing service gets a fixed message.
 */
#include "usb/DiskFormatter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QUuid>
#include <QVariantMap>

#include "usb/MountVolumes.h"

namespace station::usb {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
// Each blocking call gets this 30-minute timeout, so a slow format is not cut short by a D-Bus
// timeout error.
constexpr int kFormatTimeoutMs = 30 * 60 * 1000;  // a large, slow stick

// Returns empty when the table cannot be read or the root is not a mount point; format then
// refuses it because it does not start with "/dev/".
QString SourceOf(const QString& root) {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString source;
    for (const MountEntry& entry : ParseMountInfo(table.readAll())) {
        if (entry.mountPoint == root) {
            source = entry.source;  // the last mount over a point is the one seen
        }
    }
    return source;
}

QDBusMessage Call(QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    // QDBus::Block waits for the reply without running an event loop.
    return bus.call(call, QDBus::Block, kFormatTimeoutMs);
}

QString Failure(const QDBusMessage& reply) {
    return QStringLiteral("格式化U盘失败：") + reply.errorMessage();
}

}  // namespace

DiskFormatter::Result UDisks2Formatter::format(const QString& root) {
    Result result;
    // connectToBus returns an existing connection when the name is already in use, so each call
    // takes a fresh name.
    const QString connectionName = QStringLiteral("format-") + QUuid::createUuid().toString();
    QDBusConnection bus =
        m_busAddress.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
            : QDBusConnection::connectToBus(m_busAddress, connectionName);
    // The guard's destructor runs on every return path and releases the named connection.
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{connectionName};

    const QString noService = QStringLiteral("无法格式化U盘：系统中没有磁盘管理服务（UDisks2）。");
    if (!bus.isConnected()) {
        result.message = noService;
        return result;
    }
    const QString source = SourceOf(root);
    // A source that is not a device node, such as a network share, has no block device to format.
    if (!source.startsWith(QLatin1String("/dev/"))) {
        result.message = QStringLiteral("无法格式化U盘：找不到%1所在的磁盘。").arg(root);
        return result;
    }
    const QDBusMessage resolved = Call(
        bus, kManagerPath, kService + QStringLiteral(".Manager"), QStringLiteral("ResolveDevice"),
        {QVariantMap{{QStringLiteral("path"), source}}, QVariantMap()});
    if (resolved.type() == QDBusMessage::ErrorMessage) {
        // These two errors mean no process owns the UDisks2 name, so the operator sees the
        // no-service text rather than the raw D-Bus error.
        const bool absent =
            resolved.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            resolved.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        result.message = absent ? noService : Failure(resolved);
        return result;
    }
    QList<QDBusObjectPath> objects;
    if (!resolved.arguments().isEmpty()) {
        // The reply's first argument is an array of object paths, unpacked through QDBusArgument.
        resolved.arguments().constFirst().value<QDBusArgument>() >> objects;
    }
    if (objects.isEmpty()) {
        result.message = QStringLiteral("无法格式化U盘：找不到%1所在的磁盘。").arg(root);
        return result;
    }
    const QString block = objects.constFirst().path();
    // The label is read before unmounting. When the probe fails, the label of a default
    // FileSystemProbe is used instead.
    const QString label = ProbeFileSystem(source).value_or(FileSystemProbe{}).label;

    const QString filesystem = kService + QStringLiteral(".Filesystem");
    // If the unmount fails, for example because the volume is busy, nothing is formatted.
    QDBusMessage reply = Call(bus, block, filesystem, QStringLiteral("Unmount"), {QVariantMap()});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        result.message = Failure(reply);
        return result;
    }
    reply = Call(
        bus, block, kService + QStringLiteral(".Block"), QStringLiteral("Format"),
        {QStringLiteral("vfat"), QVariantMap{{QStringLiteral("label"), label},
                                             {QStringLiteral("update-partition-type"), true}}});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        result.message = Failure(reply);
        return result;
    }
    reply = Call(bus, block, filesystem, QStringLiteral("Mount"), {QVariantMap()});
    // A Mount reply without a path counts as failed, because the caller needs the new root.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        result.message = Failure(reply);
        return result;
    }
    result.done = true;
    // The new mount point can differ from the root that was formatted.
    result.root = reply.arguments().constFirst().toString();
    return result;
}

}  // namespace station::usb
