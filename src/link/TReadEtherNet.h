#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <memory>

#include "link/CaptureAdapter.h"
#include "link/DiscoveryFrame.h"

namespace station::link {

// One discovery worker per opened adapter: sends one search (or address-change) frame, receives
// once and reports what came back. Results leave the thread only through its signals, which
// callers connect queued to an object on the main thread.
class TReadEtherNet : public QThread {
    Q_OBJECT
public:
    // An empty `newAddress` means a search; otherwise an address change for `targetMachine`.
    // `subnetBroadcasts`: those of the adapter's subnets; a reply naming one is dropped.
    TReadEtherNet(std::unique_ptr<CaptureAdapter> adapter, QString adapterName, MacAddress mac,
                  QList<quint32> subnetBroadcasts, QString newAddress = QString(),
                  QString targetMachine = QString());
    ~TReadEtherNet() override;

    // The frame this worker sends, or nothing when the address change cannot be put into one.
    static std::optional<QByteArray> BuildFrame(const MacAddress& mac, const QString& newAddress,
                                                const QString& targetMachine);

    // Before start: keep receiving until `ms` have passed since the request went out (at least
    // one receive). 0, the default, is a single receive.
    void setListenMs(int ms) { m_listenMs = ms; }

    // Ends a blocked receive at once; any thread.
    void stopCapture();

signals:
    void replyFound(const QString& machine, const QString& ip, const QString& adapterName);
    // An address-change worker's confirmation, at most once; search workers never send it.
    void addressReply(const QString& ip);
    void status(const QString& text);

protected:
    void run() override;

private:
    void handleFrames(const QList<CapturedFrame>& frames);

    std::unique_ptr<CaptureAdapter> m_adapter;
    QString m_adapterName;
    MacAddress m_mac{};
    QList<quint32> m_subnetBroadcasts;
    QString m_newAddress;
    QString m_targetMachine;
    QByteArray m_frame;
    int m_listenMs = 0;
    bool m_confirmed = false;  // the address change was confirmed (worker thread only)
};

}  // namespace station::link
