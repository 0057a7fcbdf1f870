// Raw Ethernet frames of EtherType 0x9090 through libpcap: adapter list, open, send, receive, stop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

struct pcap;

namespace station::link {

// A value or the reason there is none (libpcap's own text where it gave one).
template <class T>
class CaptureOutcome {
public:
    static CaptureOutcome Ok(T value) {
        CaptureOutcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static CaptureOutcome Fail(QString error) {
        CaptureOutcome o;
        o.error_ = error.isEmpty() ? QStringLiteral("unknown capture error") : std::move(error);
        return o;
    }
    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const QString& error() const { return error_; }

private:
    std::optional<T> value_;
    QString error_;
};

struct AdapterAddress {
    QHostAddress ip;
    QHostAddress netmask;
    QHostAddress broadcast;  // null when the interface has none
};

struct AdapterInfo {
    QString name;         // device name to open, e.g. "eth0"
    QString description;  // libpcap's, else the kind and the name ("Ethernet (eth1)", ...)
    QList<AdapterAddress> addresses;  // IPv4 only, at most kMaxAddresses
    QByteArray mac;                   // 6 bytes, empty when the interface has no link address
    bool loopback = false;
};

struct CapturedFrame {
    QByteArray bytes;        // the captured bytes (at most the snapshot length)
    quint32 wireLength = 0;  // the frame's length on the wire
};

struct ReceiveResult {
    QList<CapturedFrame> frames;  // empty when the read time-out passed without a frame
    bool stopped = false;         // Stop() was called; every later receive returns at once too
};

constexpr int kMaxAddresses = 10;

// The broadcast addresses of the subnets of `addresses` (as host-order numbers): each one's own
// broadcast address, and the one its netmask gives where the subnet has room for one.
QList<quint32> SubnetBroadcasts(const QList<AdapterAddress>& addresses);

// Every capture adapter of the machine. Fails with a clear text when the list cannot be read.
CaptureOutcome<QList<AdapterInfo>> ListAdapters();

class CaptureAdapter {
public:
    // A discovery frame is 184 bytes; a shorter snapshot would cut replies, so whole frames are
    // kept.
    static constexpr int kSnapLength = 184;
    static constexpr int kReadTimeoutMs = 100;
    static constexpr int kBufferBytes = 1000000;

    // Opens in promiscuous and immediate mode, incoming frames only, filter "ether proto 0x9090".
    // Without the right to capture (root or cap_net_raw) the error says so.
    static CaptureOutcome<std::unique_ptr<CaptureAdapter>> Open(const QString& device,
                                                                int readTimeoutMs = kReadTimeoutMs);

    ~CaptureAdapter();
    CaptureAdapter(const CaptureAdapter&) = delete;
    CaptureAdapter& operator=(const CaptureAdapter&) = delete;

    const QString& device() const { return device_; }

    // Sends one frame unchanged. Empty text = sent.
    QString Send(const QByteArray& frame);

    // Waits up to `waitMs` (the read time-out when negative) for frames and returns those of one
    // read.
    CaptureOutcome<ReceiveResult> ReceiveOnce(int waitMs = -1);

    // Ends a blocked or later receive at once; safe from any thread while the adapter lives.
    void Stop();

private:
    CaptureAdapter(QString device, pcap* handle, int stopFd, int readTimeoutMs);

    QString device_;
    pcap* handle_ = nullptr;
    int stopFd_ = -1;  // eventfd, readable once stopped
    int readTimeoutMs_ = kReadTimeoutMs;
    std::atomic<bool> stopped_{false};
};

}  // namespace station::link
