/*
 * Runs one discovery exchange on a worker thread. It builds the search or address-change frame,
 * sends it once, then receives until the listen time since sending runs out. Each read's frames
 * are rebuilt as a capture run and parsed one by one. Search replies are reported together with
 * the adapter name, while an address-change worker reports only its first confirmation.
 */
#include "link/TReadEtherNet.h"

#include <algorithm>
#include <chrono>

namespace station::link {

TReadEtherNet::TReadEtherNet(std::unique_ptr<CaptureAdapter> adapter, QString adapterName,
                             MacAddress mac, QList<quint32> subnetBroadcasts, QString newAddress,
                             QString targetMachine)
    : m_adapter(std::move(adapter)),
      m_adapterName(std::move(adapterName)),
      m_mac(mac),
      m_subnetBroadcasts(std::move(subnetBroadcasts)),
      m_newAddress(std::move(newAddress)),
      m_targetMachine(std::move(targetMachine)) {}

TReadEtherNet::~TReadEtherNet() {
    // The adapter is stopped first so that a blocked ReceiveOnce returns; otherwise wait() could
    // hang.
    stopCapture();
    wait();
}

std::optional<QByteArray> TReadEtherNet::BuildFrame(const MacAddress& mac,
                                                    const QString& newAddress,
                                                    const QString& targetMachine) {
    if (newAddress.isEmpty())
        return BuildSearchRequest(mac);
    return BuildAddressChangeRequest(mac, newAddress, targetMachine);
}

void TReadEtherNet::stopCapture() {
    if (m_adapter)
        m_adapter->Stop();
}

void TReadEtherNet::run() {
    const auto frame = BuildFrame(m_mac, m_newAddress, m_targetMachine);
    // A frame that cannot be built, or a missing adapter, ends the thread without emitting any
    // signal.
    if (!frame || !m_adapter)
        return;
    m_frame = *frame;
    // Time is counted from the send, so the 100 ms sleep and every read use up m_listenMs.
    const auto sent = std::chrono::steady_clock::now();
    m_adapter->Send(m_frame);
    QThread::msleep(100);
    emit status(QStringLiteral("发送查找指令等待回复消息..."));
    // The first receive always happens and is handed waitMs -1. Later receives wait at most the
    // remaining listen time, capped at kReadTimeoutMs. For example, with m_listenMs 3000 and 2600
    // ms passed, waitMs is min(400, kReadTimeoutMs).
    for (bool first = true;; first = false) {
        int waitMs = -1;
        if (!first) {
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - sent);
            const int remaining = m_listenMs - int(passed.count());
            if (remaining <= 0)
                return;
            waitMs = std::min(remaining, CaptureAdapter::kReadTimeoutMs);
        }
        const auto received = m_adapter->ReceiveOnce(waitMs);
        // A failed read reports an error and ends the thread, while a stopped one ends it
        // silently.
        if (!received) {
            emit status(QStringLiteral("查找设备错误: PacketRecievePacket failed"));
            return;
        }
        if (received->stopped)
            return;
        handleFrames(received->frames);
        // With the default of 0, one receive is all the worker does.
        if (m_listenMs <= 0)
            return;
    }
}

void TReadEtherNet::handleFrames(const QList<CapturedFrame>& frames) {
    // The frames of one read as a capture run, walked like any other run.
    QByteArray run;
    for (const auto& f : frames)
        AppendCaptureRecord(run, f.bytes, std::int32_t(f.wireLength));
    for (const QByteArray& bytes : WalkCaptureRun(run)) {
        // Frames that do not parse, or that name one of the adapter's subnet broadcasts, are
        // skipped.
        const auto reply = ParseDiscoveryFrame(bytes, m_subnetBroadcasts);
        if (!reply)
            continue;
        switch (reply->operation) {
            case DiscoveryOperation::Search:
                emit status(QStringLiteral("正在查找设备...") + reply->marker);
                break;
            case DiscoveryOperation::SearchReply: {
                const QString machine = reply->machineCode;
                emit replyFound(machine, reply->ipText, m_adapterName);
                emit status(QStringLiteral("收到来自") + machine + QStringLiteral("回复的消息！"));
                break;
            }
            case DiscoveryOperation::AddressChangeReply:
                // Only the change this worker asked for, and only its first confirmation.
                if (!m_newAddress.isEmpty() && !m_confirmed) {
                    m_confirmed = true;
                    emit addressReply(reply->ipText);
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace station::link
