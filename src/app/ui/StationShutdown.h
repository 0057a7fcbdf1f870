#pragma once

#include <QObject>

class QTimer;
class QWidget;

namespace station::ui {

// Ends the station on a termination request (SIGTERM, SIGINT). Every open modal dialog, box or
// popup first ends as its cancel or close would; once their nested waits have returned to the
// application's own event loop, the window runs its normal close sequence and that loop ends.
// A wait that is not an event loop of its own (a processEvents pump) is not seen as one; a request
// before the application's loop runs (a box at start-up) is acted on once it runs.
class StationShutdown : public QObject {
    Q_OBJECT
public:
    explicit StationShutdown(QWidget& window, QObject* parent = nullptr);

    // May come at any depth of nested waits, and more than once.
    void request();
    bool isRequested() const { return m_requested; }

    // Runs the application's event loop and returns its exit code.
    int runEventLoop();

private:
    void step();

    QWidget& m_window;
    QTimer* m_retry = nullptr;
    bool m_requested = false;
    bool m_loopRunning = false;
};

}  // namespace station::ui
