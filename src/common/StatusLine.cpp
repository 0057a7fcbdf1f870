/*
 * Carries status text to the owner thread by a queued call; ShowStatus stores it and emits
 * statusChanged.
 */
#include "common/StatusLine.h"

#include <QCoreApplication>
#include <QThread>

namespace station {

StatusLine::StatusLine(QObject* parent) : QObject(parent) {}

void StatusLine::PostStatus(const QString& text) {
    // Queued even from the owner thread, so the text arrives only at the next event pass.
    QMetaObject::invokeMethod(this, "ShowStatus", Qt::QueuedConnection, Q_ARG(QString, text));
}

void StatusLine::StatusAndPump(const QString& text) {
    Q_ASSERT(QThread::currentThread() == thread());
    PostStatus(text);
    QCoreApplication::processEvents();
}

void StatusLine::ShowStatus(const QString& text) {
    m_text = text;
    emit statusChanged(text);
}

}  // namespace station
