/*
 * Polls one terminal for records on a background thread. run() builds a RecordPuller, sends a
 * first request and posts to the main thread whether it was answered within firstWaitMs. If it was
 * not, the run ends. If it was, a loop handles each datagram and counts the turns that bring none.
 * stop() clears the shared alive flag, marks the stop and interrupts the channel under the mutex,
 * then joins the thread. run() publishes its channel under the same mutex, so a stop before or
 * after the puller exists still ends the waits.
 */
#include "link/TUdpcThr.h"

#include "db/DbError.h"
#include "link/RecordPullChannel.h"

namespace station::link {

TUdpcThr::TUdpcThr(PullEnvironment environment, QString machine, QString ipAddr, PullHooks hooks,
                   std::function<void(bool)> firstAnswer, PullTimings timings)
    : m_environment(std::move(environment)),
      m_machine(std::move(machine)),
      m_ipAddr(std::move(ipAddr)),
      m_firstAnswer(std::move(firstAnswer)),
      m_timings(timings),
      m_alive(std::make_shared<bool>(true)) {
    // Each wrapped hook holds its own copy of the shared flag, so a call still queued after this
    // object is gone reads a flag that is still valid.
    m_hooks = guardedHooks(hooks);
    setObjectName(QStringLiteral("record reader"));
}

TUdpcThr::~TUdpcThr() {
    stop();
}

PullHooks TUdpcThr::guardedHooks(const PullHooks& hooks) const {
    PullHooks guarded;
    guarded.context = hooks.context;
    const std::shared_ptr<bool> alive = m_alive;
    // A record notice is shown even after a stop: the record is stored.
    guarded.recordNotice = hooks.recordNotice;
    if (hooks.newCard) {
        guarded.newCard = [alive, call = hooks.newCard](const QString& text) {
            if (*alive) {
                call(text);
            }
        };
    }
    if (hooks.seen) {
        guarded.seen = [alive, call = hooks.seen](bool heard) {
            if (*alive) {
                call(heard);
            }
        };
    }
    return guarded;
}

void TUdpcThr::stop() {
    *m_alive = false;
    {
        std::lock_guard lock(m_channelMutex);
        m_stopRequested = true;
        if (m_channel) {
            m_channel->interrupt();
        }
    }
    wait();
}

void TUdpcThr::run() {
    std::unique_ptr<RecordPuller> puller;
    try {
        // A DbError leaves no puller; the run then reports "not answered" and ends.
        puller = std::make_unique<RecordPuller>(m_environment, m_machine, m_ipAddr, m_hooks);
    } catch (const db::DbError&) {
        puller.reset();
    }
    {
        std::lock_guard lock(m_channelMutex);
        m_channel = puller ? &puller->channel() : nullptr;
        // A stop that came before the channel existed had nothing to interrupt; it takes effect
        // here.
        if (m_channel && m_stopRequested) {
            m_channel->interrupt();
        }
    }
    std::optional<QByteArray> pending;
    if (puller) {
        puller->sendRequest();
        pending = puller->channel().wait(m_timings.firstWaitMs);
    }
    const bool answered = pending.has_value();
    if (m_hooks.context && m_firstAnswer) {
        QMetaObject::invokeMethod(
            m_hooks.context,
            [alive = m_alive, call = m_firstAnswer, answered] {
                if (*alive) {
                    call(answered);
                }
            },
            Qt::QueuedConnection);
    }
    // The pointer is cleared before the puller is destroyed at the end of scope, so stop() never
    // interrupts a channel that is gone.
    if (!answered) {
        std::lock_guard lock(m_channelMutex);
        m_channel = nullptr;
        return;
    }

    RecordPullChannel& channel = puller->channel();
    EmptyTurns misses;
    while (!channel.interrupted()) {
        bool handled = false;
        try {
            if (pending) {
                puller->handleDatagram(*pending, true);
                misses.reset();
                handled = true;
            } else {
                // For example, on the third empty turn in a row a request is sent again, and from
                // the fifth on silence is reported each turn.
                const EmptyTurns::Action action = misses.next();
                if (action.request) {
                    puller->sendRequest();
                }
                if (action.offline) {
                    puller->reportSilent();  // the polling goes on
                }
            }
            pending = channel.wait(m_timings.nextWaitMs);
        } catch (const std::exception&) {
            pending.reset();  // the loop goes on
        }
        // The pause comes only after an empty turn or an exception, so a steady stream of
        // datagrams is read without delay.
        if (!handled) {
            channel.pause(m_timings.pauseMs);
        }
    }
    std::lock_guard lock(m_channelMutex);
    m_channel = nullptr;
}

}  // namespace station::link
