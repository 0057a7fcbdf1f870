#pragma once

#include <QByteArray>
#include <QList>

namespace station::link {

// The answers owed to one peer, handed out in the order their messages arrived, whatever order
// they are ready in. Not thread-safe; used in the servers' thread.
class AnswerQueue {
public:
    // Reserves the place of the next message's answer; fill it later, once.
    qint64 reserve();
    // An empty answer means the message gets none. Unknown slots are ignored.
    void fill(qint64 slot, const QByteArray& answer);
    // The answers now due, in order, without the empty ones; they leave the queue.
    QList<QByteArray> takeReady();
    // No answer is owed any more.
    bool isEmpty() const { return m_slots.isEmpty(); }
    void clear() { m_slots.clear(); }

private:
    struct Slot {
        qint64 id;
        bool ready;
        QByteArray answer;
    };
    QList<Slot> m_slots;
    qint64 m_next = 0;
};

}  // namespace station::link
