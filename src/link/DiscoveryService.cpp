/*
 * Opens a capture on each suitable adapter and hands it to a TReadEtherNet worker thread, which
 * this service owns in m_workers until StopDiscoveryThreads waits for and deletes it. Workers
 * report over queued connections, so the signals reach listeners on this object's thread. Search
 * replies pass IsListableMachineCode before deviceFound. Every new pass first ends the previous
 * workers.
 */
#include "link/DiscoveryService.h"

#include <algorithm>

#include "link/DiscoveryFrame.h"
#include "link/TReadEtherNet.h"

namespace station::link {

namespace {

// The MAC is copied only when exactly 6 bytes were read; any other length leaves it all zero, the
// form the search request takes when the MAC is unknown.
MacAddress ToMac(const QByteArray& bytes) {
    MacAddress mac{};
    if (bytes.size() == int(mac.size()))
        std::copy(bytes.begin(), bytes.end(), mac.begin());
    return mac;
}

}  // namespace

DiscoveryService::DiscoveryService(QObject* parent, int readTimeoutMs)
    : QObject(parent), m_readTimeoutMs(readTimeoutMs) {}

DiscoveryService::~DiscoveryService() {
    StopDiscoveryThreads();
}

void DiscoveryService::startWorker(TReadEtherNet* worker) {
    connect(worker, &TReadEtherNet::replyFound, this, &DiscoveryService::onReplyFound,
            Qt::QueuedConnection);
    connect(worker, &TReadEtherNet::addressReply, this, &DiscoveryService::addressChanged,
            Qt::QueuedConnection);
    connect(worker, &TReadEtherNet::status, this, &DiscoveryService::status, Qt::QueuedConnection);
    // Queued after the worker's last reply, so it arrives after them.
    connect(
        worker, &QThread::finished, this,
        [this] {
            // Each finished worker checks the whole list, so workersFinished waits until no worker
            // in m_workers is still running.
            if (std::all_of(m_workers.begin(), m_workers.end(),
                            [](const TReadEtherNet* w) { return w->isFinished(); }))
                emit workersFinished();
        },
        Qt::QueuedConnection);
    m_workers.push_back(worker);
    worker->start();
}

void DiscoveryService::onReplyFound(const QString& machine, const QString& ip,
                                    const QString& adapterName) {
    if (IsListableMachineCode(machine))
        emit deviceFound(machine, ip, adapterName);
}

QStringList DiscoveryService::StartDiscovery(int listenMs) {
    StopDiscoveryThreads();
    const auto adapters = ListAdapters();
    // A failed listing returns its error; an empty but successful listing returns a fixed reason.
    // Both emit the same status text.
    if (!adapters || adapters->isEmpty()) {
        emit status(QStringLiteral("系统中没有发现网口！"));
        return {adapters ? QStringLiteral("no network adapter listed") : adapters.error()};
    }
    const int count = int(adapters->size());
    emit status(QStringLiteral("搜索所有网络接口%1(%2)").arg(count).arg(count));

    // Line i starts as adapter i's name and is replaced below by its outcome, so the log stays
    // aligned with the adapters.
    QStringList log;
    for (const auto& a : *adapters)
        log << a.name;
    QStringList openErrors;
    for (int i = 0; i < count; ++i) {
        const AdapterInfo& a = (*adapters)[i];
        const QString& desc = a.description;
        // libpcap's descriptions on Linux never hold these words, so the next two rules do not
        // fire here; they stay for adapters that do carry such a description.
        if (desc.contains(QStringLiteral("Virtual")))
            continue;
        const int n = int(a.addresses.size());
        // E.g. a loopback adapter with 2 addresses logs "r:2,h:1"; an adapter with no address logs
        // "r:0,h:-1".
        if (a.loopback || n < 1) {
            log[i] = QStringLiteral("%1, r:%2,h:%3").arg(desc).arg(n).arg(n - 1);
            continue;
        }
        if (desc.contains(QStringLiteral("Microsoft")) &&
            a.addresses.first().ip.toIPv4Address() == 0) {
            log[i] = QStringLiteral("WIFI:%1(%2)...").arg(desc).arg(0);
            continue;
        }
        auto opened = CaptureAdapter::Open(a.name, m_readTimeoutMs);
        if (!opened) {
            log[i] = QStringLiteral("%1, 打开失败！").arg(desc);
            openErrors << opened.error();
            continue;
        }
        auto* worker = new TReadEtherNet(std::move(*opened), a.name, ToMac(a.mac),
                                         SubnetBroadcasts(a.addresses));
        worker->setListenMs(listenMs);
        startWorker(worker);
        log[i] = QStringLiteral("搜索：%1...").arg(desc);
    }
    // Open errors are added only when no worker started; otherwise failed adapters show only as
    // their log lines.
    if (m_workers.empty() && !openErrors.isEmpty()) {
        // Typically no right to capture: say so instead of leaving the operator waiting.
        emit status(QStringLiteral("系统中没有发现网口！"));
        log << openErrors;
    }
    return log;
}

QString DiscoveryService::StartAddressChange(const QString& adapterName, const QString& newIp,
                                             const QString& machine) {
    if (adapterName.isEmpty())
        return QStringLiteral("no adapter is known for this terminal");
    MacAddress mac{};
    QList<quint32> broadcasts;
    // If the adapter is not listed, or listing fails, the MAC stays all zero and the broadcast
    // list empty; with duplicate names the last match wins.
    if (const auto adapters = ListAdapters())
        for (const auto& a : *adapters)
            if (a.name == adapterName) {
                mac = ToMac(a.mac);
                broadcasts = SubnetBroadcasts(a.addresses);
            }
    // BuildFrame is called only for its result, so a request that does not fit is refused before
    // any capture opens.
    if (newIp.isEmpty() || !TReadEtherNet::BuildFrame(mac, newIp, machine))
        return QStringLiteral("the address or the machine code does not fit the frame");
    auto opened = CaptureAdapter::Open(adapterName, m_readTimeoutMs);
    if (!opened)
        return opened.error();
    startWorker(new TReadEtherNet(std::move(*opened), QString(), mac, broadcasts, newIp, machine));
    return {};
}

void DiscoveryService::StopDiscoveryThreads() {
    // Stop all first, so no worker waits for another's receive to end.
    for (TReadEtherNet* w : m_workers)
        w->stopCapture();
    // Each worker is waited for before it is deleted, so no running thread object is destroyed.
    for (TReadEtherNet* w : m_workers) {
        w->wait();
        delete w;
    }
    m_workers.clear();
}

}  // namespace station::link
