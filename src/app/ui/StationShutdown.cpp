#include "app/ui/StationShutdown.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace station::ui {

namespace {

// How often a shutdown looks again while nested waits unwind (a pull stopping, a box that
// shows after the request).
constexpr int kRetryMs = 50;

// Ends each open popup menu and modal window as its close would: a box answers its cancel or
// No, an input or file dialog gives nothing, a progress dialog reports its cancel.
void EndModalWindows(const QWidget& mainWindow) {
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i) {
        QApplication::activePopupWidget()->close();
    }
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        windows << widget;
    }
    for (const QPointer<QWidget>& widget : windows) {
        if (!widget || widget == &mainWindow || !widget->isVisible() || !widget->isModal()) {
            continue;
        }
        widget->close();
        // A box without a cancel answer ignores its close.
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible()) {
            dialog->reject();
        }
    }
}

}  // namespace

StationShutdown::StationShutdown(QWidget& window, QObject* parent)
    : QObject(parent), m_window(window), m_retry(new QTimer(this)) {
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &StationShutdown::step);
}

void StationShutdown::request() {
    m_requested = true;
    step();
}

int StationShutdown::runEventLoop() {
    // Can fire only once the application's loop has begun, at whatever depth of waits.
    QTimer::singleShot(0, this, [this] { m_loopRunning = true; });
    const int exitCode = QApplication::exec();
    m_loopRunning = false;
    return exitCode;
}

void StationShutdown::step() {
    EndModalWindows(m_window);
    // Every wait nested in the application's loop is an event loop of its own; the window may
    // close only once they have all returned, or what they hold would outlive its services.
    if (!m_loopRunning || QThread::currentThread()->loopLevel() > 1) {
        m_retry->start();
        return;
    }
    m_retry->stop();
    m_window.close();
    QCoreApplication::exit(0);
}

}  // namespace station::ui
