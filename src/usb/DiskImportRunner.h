#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "usb/DiskImport.h"

namespace station::usb {

// One import run: RunDiskImport or a stand-in with its shape.
using DiskImportFunction = std::function<ImportOutcome(db::Database&, const ImportContext&)>;
// Opens a connection for the thread that calls it. Throws db::DbError.
using ConnectionOpener = std::function<std::unique_ptr<db::Database>()>;
// The cloud store of one run (called on the run's thread); empty or null: none.
using CloudStoreFactory = std::function<std::unique_ptr<CloudStore>()>;

// Runs disk imports on a thread of their own, one at a time, each with a connection of that
// thread, so the window stays usable. The context's callbacks come back as this object's signals
// on the thread it lives in (the main thread), in the order they were called, and `finished`
// comes after every one of them.
class DiskImportRunner : public QObject {
    Q_OBJECT
public:
    DiskImportRunner(DiskImportFunction run, ConnectionOpener open, CloudStoreFactory cloud = {},
                     QObject* parent = nullptr);
    // Waits for a run still going; raise its cancel flag first.
    ~DiskImportRunner() override;

    // False while no import is joined to the runner: start then does nothing.
    bool isAvailable() const { return bool(m_run); }
    bool isRunning() const { return m_thread != nullptr; }
    // Starts a run of `context` (its callbacks are replaced) when none is going.
    bool start(ImportContext context);
    // Blocks until the running import (if any) has ended and `finished` was emitted.
    void waitForFinished();

signals:
    void progress(int done, int total);
    void terminalFound(const QString& name, const QDateTime& lastRead);
    void lastReadMoved(const QDateTime& lastRead);
    void status(const QString& text);
    void finished(const station::usb::ImportOutcome& outcome);

private:
    template <typename F>
    void post(F&& call) {
        QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
    }
    void runOnWorker(ImportContext context);

    DiskImportFunction m_run;
    ConnectionOpener m_open;
    CloudStoreFactory m_cloud;
    QThread* m_thread = nullptr;
};

}  // namespace station::usb
