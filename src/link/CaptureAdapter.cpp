/*
 * Wraps libpcap for raw Ethernet discovery traffic. ListAdapters() turns libpcap's device list
 * into AdapterInfo values, labelling undescribed adapters by kind, and SubnetBroadcasts() derives
 * broadcast numbers from their IPv4 addresses. Open() configures and activates one handle and
 * pairs it with an eventfd. ReceiveOnce() polls both descriptors and drains ready frames, while
 * Stop(), from any thread, sets a flag, breaks libpcap's loop and makes the eventfd readable so
 * every wait ends at once.
 */
#include "link/CaptureAdapter.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace station::link {

namespace {

QString Local(const char* text) {
    return QString::fromLocal8Bit(text);
}

QHostAddress Ipv4Of(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET)
        return {};
    // QHostAddress's quint32 constructor takes host order, hence ntohl; a missing or non-IPv4
    // address gives a null QHostAddress.
    return QHostAddress(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
}

// libpcap gives no descriptions on Linux: name the interface's kind instead.
// The link type comes from the address list (right inside any network namespace), else from sysfs.
QString KindOf(const pcap_if_t& dev, int linkType) {
    if (dev.flags & PCAP_IF_LOOPBACK)
        return QStringLiteral("Loopback");
    const QString sys = QStringLiteral("/sys/class/net/") + Local(dev.name);
    if ((dev.flags & PCAP_IF_WIRELESS) || QDir(sys + QStringLiteral("/wireless")).exists())
        return QStringLiteral("Wireless");
    // Sysfs is read only when the address list gave no link type; a file that cannot be opened
    // leaves -1, and text that is no number reads as 0.
    if (linkType < 0) {
        QFile type(sys + QStringLiteral("/type"));
        if (type.open(QIODevice::ReadOnly))
            linkType = type.readAll().trimmed().toInt();
    }
    // For example eth0 reporting 1 becomes Ethernet, while -1, nothing learned, becomes the
    // capture-device label.
    switch (linkType) {
        case -1:
            return QStringLiteral("Capture device");
        case 1:
            return QStringLiteral("Ethernet");
        case 772:
            return QStringLiteral("Loopback");
        case 801:
        case 802:
        case 803:
            return QStringLiteral("Wireless");
        default:
            return QStringLiteral("Network interface");
    }
}

QString PermissionHint(const QString& device, const QString& detail) {
    return QStringLiteral("no right to capture on %1 (run as root or grant cap_net_raw): %2")
        .arg(device, detail);
}

}  // namespace

QList<quint32> SubnetBroadcasts(const QList<AdapterAddress>& addresses) {
    QList<quint32> broadcasts;
    auto add = [&broadcasts](quint32 value) {
        if (value != 0 && !broadcasts.contains(value))
            broadcasts.append(value);
    };
    for (const AdapterAddress& a : addresses) {
        if (a.broadcast.protocol() == QAbstractSocket::IPv4Protocol)
            add(a.broadcast.toIPv4Address());
        const quint32 mask = a.netmask.toIPv4Address();
        // A /31 or /32 has no broadcast address: both (or the one) addresses are hosts.
        if (a.netmask.protocol() == QAbstractSocket::IPv4Protocol && ~mask > 1)
            add(a.ip.toIPv4Address() | ~mask);
    }
    return broadcasts;
}

CaptureOutcome<QList<AdapterInfo>> ListAdapters() {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, err) != 0)
        return CaptureOutcome<QList<AdapterInfo>>::Fail(
            QStringLiteral("cannot list network adapters: ") + Local(err));
    QList<AdapterInfo> list;
    for (pcap_if_t* dev = all; dev; dev = dev->next) {
        AdapterInfo info;
        info.name = Local(dev->name);
        info.loopback = (dev->flags & PCAP_IF_LOOPBACK) != 0;
        int linkType = -1;
        for (pcap_addr_t* a = dev->addresses; a; a = a->next) {
            if (!a->addr)
                continue;
            // Addresses past kMaxAddresses are dropped; a missing netmask or broadcast becomes a
            // null address through Ipv4Of.
            if (a->addr->sa_family == AF_INET && info.addresses.size() < kMaxAddresses) {
                info.addresses.append({Ipv4Of(a->addr), Ipv4Of(a->netmask), Ipv4Of(a->broadaddr)});
            } else if (a->addr->sa_family == AF_PACKET && info.mac.isEmpty()) {
                const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->addr);
                linkType = ll->sll_hatype;
                if (ll->sll_halen == 6)
                    info.mac = QByteArray(reinterpret_cast<const char*>(ll->sll_addr), 6);
            }
        }
        // The kind alone would not say which adapter a log line or a refusal is about.
        info.description = dev->description && *dev->description
                               ? Local(dev->description)
                               : QStringLiteral("%1 (%2)").arg(KindOf(*dev, linkType), info.name);
        list.append(info);
    }
    pcap_freealldevs(all);
    return CaptureOutcome<QList<AdapterInfo>>::Ok(list);
}

CaptureOutcome<std::unique_ptr<CaptureAdapter>> CaptureAdapter::Open(const QString& device,
                                                                     int readTimeoutMs) {
    using Out = CaptureOutcome<std::unique_ptr<CaptureAdapter>>;
    char err[PCAP_ERRBUF_SIZE] = {};
    const QByteArray name = device.toLocal8Bit();
    pcap_t* p = pcap_create(name.constData(), err);
    if (!p)
        return Out::Fail(device + QStringLiteral(": ") + Local(err));
    // Every failure after pcap_create goes through this so the handle is closed; the message,
    // built from pcap_geterr, is made before the close.
    auto fail = [&](const QString& text) {
        pcap_close(p);
        return Out::Fail(text);
    };
    // libpcap takes these settings only before activation; immediate mode hands frames over as
    // they arrive instead of holding them until the buffer fills or the time-out passes.
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_promisc(p, 1);
    pcap_set_timeout(p, readTimeoutMs);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kBufferBytes);
    const int rc = pcap_activate(p);
    if (rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED)
        return fail(PermissionHint(device, Local(pcap_geterr(p))));
    if (rc < 0) {
        const QString detail = Local(pcap_geterr(p));
        return fail(device + QStringLiteral(": ") +
                    (detail.isEmpty() ? Local(pcap_statustostr(rc)) : detail));
    }
    // The frames are handled as Ethernet frames, with the EtherType at byte 12, so other link
    // types are refused.
    if (pcap_datalink(p) != DLT_EN10MB)
        return fail(device + QStringLiteral(": not an Ethernet adapter"));
    // Inbound only, so frames the station sends itself are not received back.
    if (pcap_setdirection(p, PCAP_D_IN) != 0)
        return fail(device + QStringLiteral(": ") + Local(pcap_geterr(p)));
    bpf_program prog{};
    if (pcap_compile(p, &prog, "ether proto 0x9090", 1, PCAP_NETMASK_UNKNOWN) != 0)
        return fail(device + QStringLiteral(": ") + Local(pcap_geterr(p)));
    const int set = pcap_setfilter(p, &prog);
    // Freed whether or not setting it worked; libpcap keeps its own copy of an installed filter.
    pcap_freecode(&prog);
    if (set != 0)
        return fail(device + QStringLiteral(": ") + Local(pcap_geterr(p)));
    // Non-blocking so pcap_dispatch takes only what is buffered; the waiting is left to poll.
    if (pcap_setnonblock(p, 1, err) != 0)
        return fail(device + QStringLiteral(": ") + Local(err));
    if (pcap_get_selectable_fd(p) < 0)
        return fail(device + QStringLiteral(": no selectable descriptor"));
    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0)
        return fail(device + QStringLiteral(": eventfd: ") + Local(std::strerror(errno)));
    return Out::Ok(
        std::unique_ptr<CaptureAdapter>(new CaptureAdapter(device, p, stopFd, readTimeoutMs)));
}

CaptureAdapter::CaptureAdapter(QString device, pcap* handle, int stopFd, int readTimeoutMs)
    : device_(std::move(device)), handle_(handle), stopFd_(stopFd), readTimeoutMs_(readTimeoutMs) {}

CaptureAdapter::~CaptureAdapter() {
    pcap_close(handle_);
    ::close(stopFd_);
}

QString CaptureAdapter::Send(const QByteArray& frame) {
    if (pcap_sendpacket(handle_, reinterpret_cast<const u_char*>(frame.constData()),
                        static_cast<int>(frame.size())) != 0)
        return device_ + QStringLiteral(": ") + Local(pcap_geterr(handle_));
    return {};
}

CaptureOutcome<ReceiveResult> CaptureAdapter::ReceiveOnce(int waitMs) {
    using Out = CaptureOutcome<ReceiveResult>;
    ReceiveResult result;
    if (stopped_.load()) {
        result.stopped = true;
        return Out::Ok(result);
    }
    // poll wakes on a frame, on Stop()'s eventfd write, or on the time-out, whichever comes first.
    pollfd fds[2] = {{pcap_get_selectable_fd(handle_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int n;
    do {
        n = ::poll(fds, 2, waitMs < 0 ? readTimeoutMs_ : waitMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return Out::Fail(device_ + QStringLiteral(": poll: ") + Local(std::strerror(errno)));
    // Stop wins over frames that became ready in the same poll; they stay unread.
    if (stopped_.load() || (fds[1].revents & POLLIN)) {
        result.stopped = true;
        return Out::Ok(result);
    }
    if (n == 0)
        return Out::Ok(result);
    // Captureless, so it converts to libpcap's plain callback; the frame list travels through the
    // user pointer, and the bytes are copied because libpcap reuses its buffer.
    auto collect = [](u_char* user, const pcap_pkthdr* h, const u_char* bytes) {
        auto* frames = reinterpret_cast<QList<CapturedFrame>*>(user);
        frames->append(
            {QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(h->caplen)),
             h->len});
    };
    const int got = pcap_dispatch(handle_, -1, collect, reinterpret_cast<u_char*>(&result.frames));
    // PCAP_ERROR_BREAK means Stop() ran during dispatch; frames gathered before it still come
    // back, flagged stopped.
    if (got == PCAP_ERROR_BREAK || stopped_.load())
        result.stopped = true;
    else if (got < 0)
        return Out::Fail(device_ + QStringLiteral(": ") + Local(pcap_geterr(handle_)));
    return Out::Ok(result);
}

void CaptureAdapter::Stop() {
    // The flag goes first so a receive between its checks sees it; pcap_breakloop ends a dispatch
    // in progress and the eventfd write wakes a blocked poll. The eventfd is never read back, so
    // it stays readable.
    stopped_.store(true);
    pcap_breakloop(handle_);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
}

}  // namespace station::link
