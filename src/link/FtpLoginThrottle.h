#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

namespace station::link {

// Failed log-ins per client address, shared by all connections of the upload server (used in its
// thread only), so many parallel connections from one address do not get more guesses than one:
// each refusal waits for the address's previous one and then a step that grows with the
// address's recent failures. An address's count starts again after a quiet minute without
// failures. IPv6 clients count per /64, the block one host usually holds.
class FtpLoginThrottle {
public:
    static constexpr qint64 kQuietMs = 60000;
    static constexpr int kMaxSteps = 10;      // the step stops growing here
    static constexpr int kMaxWaitSteps = 60;  // no refusal waits longer than this many steps
    static constexpr qsizetype kMaxAddresses = 4096;

    explicit FtpLoginThrottle(int stepMs, qint64 quietMs = kQuietMs);

    // Counts a failed log-in from `peer`; gives how long its refusal waits.
    qint64 failureDelayMs(const QHostAddress& peer);
    // The same at a given time on a monotonic clock in milliseconds.
    qint64 failureDelayMs(const QHostAddress& peer, qint64 nowMs);
    qsizetype addressCount() const { return m_entries.size(); }

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 answerAtMs = 0;  // when the address's latest refusal goes out
    };
    void makeRoom(qint64 nowMs);

    int m_stepMs;
    qint64 m_quietMs;
    QHash<QHostAddress, Entry> m_entries;
    QElapsedTimer m_clock;
};

}  // namespace station::link
