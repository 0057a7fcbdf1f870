/*
 * Turns each failed log-in into a refusal delay from a per-address entry. It keeps at most
 * kMaxAddresses entries by evicting quiet or oldest ones before adding a new address.
 */
#include "link/FtpLoginThrottle.h"

#include <algorithm>

namespace station::link {

namespace {

// IPv4 addresses key as themselves; other addresses keep only their first 8 bytes, the /64 prefix.
QHostAddress Key(const QHostAddress& peer) {
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4) {
        return QHostAddress(v4);
    }
    Q_IPV6ADDR v6 = peer.toIPv6Address();
    std::fill(v6.c + 8, v6.c + 16, quint8(0));
    return QHostAddress(v6);
}

}  // namespace

FtpLoginThrottle::FtpLoginThrottle(int stepMs, qint64 quietMs)
    : m_stepMs(std::max(stepMs, 0)), m_quietMs(quietMs) {
    m_clock.start();
}

qint64 FtpLoginThrottle::failureDelayMs(const QHostAddress& peer) {
    return failureDelayMs(peer, m_clock.elapsed());
}

qint64 FtpLoginThrottle::failureDelayMs(const QHostAddress& peer, qint64 nowMs) {
    const QHostAddress key = Key(peer);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        makeRoom(nowMs);
        found = m_entries.insert(key, Entry{});
    } else if (nowMs - found->lastFailureMs >= m_quietMs) {
        *found = Entry{};
    }
    Entry& entry = *found;
    entry.failures = std::min(entry.failures + 1, kMaxSteps);
    entry.lastFailureMs = nowMs;
    // E.g. with stepMs 1000, three failures at time 0 wait 1000, 3000 and 6000 ms: each adds
    // failures times the step after the previous refusal, capped at 60 steps from now.
    const qint64 step = qint64(m_stepMs) * entry.failures;
    const qint64 answerAt = std::min(std::max(nowMs, entry.answerAtMs) + step,
                                     nowMs + qint64(m_stepMs) * kMaxWaitSteps);
    entry.answerAtMs = answerAt;
    return answerAt - nowMs;
}

// Forgets quiet addresses, then, if still full, the one whose last failure is oldest.
void FtpLoginThrottle::makeRoom(qint64 nowMs) {
    // This runs only before a new address is inserted, so the table never exceeds kMaxAddresses
    // entries.
    if (m_entries.size() < kMaxAddresses) {
        return;
    }
    m_entries.removeIf(
        [&](const auto& item) { return nowMs - item.value().lastFailureMs >= m_quietMs; });
    if (m_entries.size() < kMaxAddresses) {
        return;
    }
    auto oldest = std::min_element(
        m_entries.begin(), m_entries.end(),
        [](const Entry& a, const Entry& b) { return a.lastFailureMs < b.lastFailureMs; });
    m_entries.erase(oldest);
}

}  // namespace station::link
