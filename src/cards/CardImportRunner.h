#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "cards/CardImport.h"

namespace station::db {
class Database;
}

namespace station::cards {

// One card import: ImportCards or a stand-in with its shape.
using CardImportFunction =
    std::function<CardImportOutcome(db::Database&, const QString& path, const CardImportContext&)>;
// Opens a connection for the thread that calls it. Throws db::DbError.
using CardConnectionOpener = std::function<std::unique_ptr<db::Database>()>;

// Runs card imports on a thread of their own, one at a time, each with a connection of that
// thread, so the window keeps painting through a big file. Progress and the outcome come back as
// signals on the thread this object lives in (the main thread); `finished` comes after every
// `progress` of its run.
class CardImportRunner : public QObject {
    Q_OBJECT
public:
    CardImportRunner(CardImportFunction run, CardConnectionOpener open, QObject* parent = nullptr);
    // Stops a run still going and waits for it; its `finished` is not emitted.
    ~CardImportRunner() override;

    bool isRunning() const { return m_thread != nullptr; }
    // Starts importing `path` when no run is going; false otherwise.
    bool start(const QString& path);
    // Asks the running import to end at its next card; the cards added so far stay.
    void cancel() { m_cancel = true; }
    // Blocks until the running import (if any) has ended and `finished` was emitted.
    void waitForFinished();

signals:
    // Work done and the whole, as the import counts them (bytes of a command file, rows
    // otherwise; total 0 while unknown). Sent when the permille shown changes.
    void progress(qint64 done, qint64 total);
    // `cancelled`: the run was asked to stop (the outcome holds what it did before).
    void finished(const station::cards::CardImportOutcome& outcome, bool cancelled);

private:
    template <typename F>
    void post(F&& call) {
        QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
    }
    void runOnWorker(const QString& path);

    CardImportFunction m_run;
    CardConnectionOpener m_open;
    std::atomic<bool> m_cancel = false;
    QThread* m_thread = nullptr;
};

}  // namespace station::cards
