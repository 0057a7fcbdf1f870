#pragma once

#include <QObject>

class QSocketNotifier;

namespace station {

// Turns SIGINT and SIGTERM into a queued `terminationRequested` signal on the main thread, so
// the station closes through its normal close sequence.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace station
