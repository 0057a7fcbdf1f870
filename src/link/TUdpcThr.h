#pragma once

#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>

#include "devices/THDInfo.h"
#include "link/RecordPull.h"

namespace station::link {

// The reader's count of turns in a row that got no datagram: from the third on it asks again,
// from the fifth on the terminal counts as offline (and the polling goes on).
class EmptyTurns {
public:
    struct Action {
        bool request = false;
        bool offline = false;
    };
    Action next() {
        ++m_misses;
        return {m_misses > 2, m_misses > 4};
    }
    void reset() { m_misses = 0; }

private:
    int m_misses = 0;
};

// The background reader of one terminal: its own socket and database connection, polling the
// terminal for records until it is stopped. Created and stopped on the main thread; the entry's
// fields are written only there, through the hooks. Its waits end at once on stop().
class TUdpcThr : public QThread, public devices::EntryReader {
    Q_OBJECT
public:
    // `firstAnswer` runs on the main thread (in the hooks' context) once the first request was
    // answered (true) or not within firstWaitMs (false); after false the run has ended.
    TUdpcThr(PullEnvironment environment, QString machine, QString ipAddr, PullHooks hooks,
             std::function<void(bool answered)> firstAnswer, PullTimings timings = {});
    ~TUdpcThr() override;

    // Asks the run to end and waits for it. Hooks that it posted and that have not run yet are
    // dropped. Main thread.
    void stop() override;

protected:
    void run() override;

private:
    // Hooks that check, on the main thread, that the reader was not stopped meanwhile.
    PullHooks guardedHooks(const PullHooks& hooks) const;

    PullEnvironment m_environment;
    QString m_machine;
    QString m_ipAddr;
    PullHooks m_hooks;
    std::function<void(bool)> m_firstAnswer;
    PullTimings m_timings;
    std::shared_ptr<bool> m_alive;  // main thread only
    std::mutex m_channelMutex;
    RecordPullChannel* m_channel = nullptr;  // under the mutex
    bool m_stopRequested = false;            // under the mutex
};

}  // namespace station::link
