/*
 * Keeps answers in arrival order: reserve() appends a numbered pending slot, fill() readies the
 * slot with that number, and takeReady() pops ready slots only from the front, so one unfilled
 * slot holds back every later answer.
 */
#include "link/AnswerQueue.h"

namespace station::link {

qint64 AnswerQueue::reserve() {
    const qint64 slot = m_next++;
    m_slots.append(Slot{slot, false, {}});
    return slot;
}

void AnswerQueue::fill(qint64 slot, const QByteArray& answer) {
    for (Slot& s : m_slots) {
        if (s.id == slot) {
            s.ready = true;
            s.answer = answer;
            return;
        }
    }
}

QList<QByteArray> AnswerQueue::takeReady() {
    QList<QByteArray> due;
    while (!m_slots.isEmpty() && m_slots.first().ready) {
        const Slot slot = m_slots.takeFirst();
        if (!slot.answer.isEmpty()) {
            due << slot.answer;
        }
    }
    return due;
}

}  // namespace station::link
