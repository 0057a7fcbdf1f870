#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "link/CaptureAdapter.h"

namespace station::link {

class TReadEtherNet;

// The discovery passes and address changes over raw Ethernet frames. Lives on the main thread
// and owns every worker it starts; workers report back through queued connections only.
class DiscoveryService : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryService(QObject* parent = nullptr,
                              int readTimeoutMs = CaptureAdapter::kReadTimeoutMs);
    ~DiscoveryService() override;

    // Ends the previous pass, then starts one search worker per suitable adapter. Returns the
    // log, one line per adapter (plus the reasons when nothing could be searched), for the
    // caller to show while Ctrl is held. With `listenMs` above 0 the workers keep receiving
    // until that time has passed since their request (at least once); otherwise they receive
    // once.
    QStringList StartDiscovery(int listenMs = 0);

    // Tells the terminal `machine` behind `adapterName` to take `newIp`. Empty text when the
    // worker started; otherwise why the frame cannot go out (no adapter named, the adapter does
    // not open, the request does not fit a frame), and no worker.
    QString StartAddressChange(const QString& adapterName, const QString& newIp,
                               const QString& machine);

    // Ends every worker at once (a blocked receive included) and discards it.
    void StopDiscoveryThreads();

    int workerCount() const { return int(m_workers.size()); }

signals:
    // Search replies naming a terminal to list (never "MLX" or a blank code).
    void deviceFound(const QString& machine, const QString& ip, const QString& adapterName);
    // The confirmation of an address change started here, once per change.
    void addressChanged(const QString& ip);
    void status(const QString& text);
    // Every worker has ended; after the replies they reported.
    void workersFinished();

private:
    void startWorker(TReadEtherNet* worker);
    void onReplyFound(const QString& machine, const QString& ip, const QString& adapterName);

    int m_readTimeoutMs;
    std::vector<TReadEtherNet*> m_workers;
};

}  // namespace station::link
