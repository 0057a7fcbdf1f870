/*
 * Runs each import on a QThread created for that run. runOnWorker swaps the context's callbacks
 * for ones that queue signal emissions onto this object's thread. It then creates the cloud store
 * and database connection on the worker, runs the import, and turns exceptions into a Failed
 * outcome. The last queued call joins and deletes the thread and emits finished. Because it is
 * queued after every callback, finished arrives last.
 */
#include "usb/DiskImportRunner.h"

#include <QCoreApplication>

#include "db/Database.h"
#include "db/DbError.h"
#include "usb/CloudStore.h"

namespace station::usb {

DiskImportRunner::DiskImportRunner(DiskImportFunction run, ConnectionOpener open,
                                   CloudStoreFactory cloud, QObject* parent)
    : QObject(parent), m_run(std::move(run)), m_open(std::move(open)), m_cloud(std::move(cloud)) {}

DiskImportRunner::~DiskImportRunner() {
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool DiskImportRunner::start(ImportContext context) {
    // m_thread is cleared only by the final queued call, so start fails until finished has been
    // emitted.
    if (!m_run || m_thread) {
        return false;
    }
    m_thread = QThread::create(
        [this, context = std::move(context)]() mutable { runOnWorker(std::move(context)); });
    m_thread->setObjectName(QStringLiteral("disk import"));
    m_thread->start();
    return true;
}

void DiskImportRunner::runOnWorker(ImportContext context) {
    // Progress reaches the window once a percent (or a hundred records while the whole is not
    // known), not once a record: a large disk would flood its thread with events.
    context.progress = [this, shown = -1](int done, int total) mutable {
        // With a total of 250, done 3 gives step 1. With total 0, done 250 gives step 2. A call
        // with done equal to total is always posted.
        const int step = total > 0 ? int(qint64(done) * 100 / total) : done / 100;
        if (step == shown && done != total) {
            return;
        }
        shown = step;
        post([this, done, total] { emit progress(done, total); });
    };
    context.terminalFound = [this](const QString& name, const QDateTime& lastRead) {
        post([this, name, lastRead] { emit terminalFound(name, lastRead); });
    };
    context.lastReadMoved = [this](const QDateTime& lastRead) {
        post([this, lastRead] { emit lastReadMoved(lastRead); });
    };
    context.status = [this](const QString& text) { post([this, text] { emit status(text); }); };

    ImportOutcome outcome;
    try {
        // The cloud store is created here so its socket belongs to the worker thread. The store
        // and the connection are destroyed at the end of this block, before finished is queued.
        std::unique_ptr<CloudStore> cloud = m_cloud ? m_cloud() : nullptr;
        context.cloud = cloud.get();
        const std::unique_ptr<db::Database> database = m_open();
        outcome = m_run(*database, context);
    } catch (const db::DbError& error) {
        outcome.kind = ImportOutcome::Kind::Failed;
        outcome.text = error.text();
    } catch (const std::exception& error) {
        outcome.kind = ImportOutcome::Kind::Failed;
        outcome.text = QString::fromLocal8Bit(error.what());
    }
    post([this, outcome] {
        // m_thread is cleared before finished is emitted, so slots see isRunning false and may
        // start a new run.
        QThread* thread = std::exchange(m_thread, nullptr);
        thread->wait();
        delete thread;
        emit finished(outcome);
    });
}

void DiskImportRunner::waitForFinished() {
    // After the thread ends, sendPostedEvents delivers the queued final call, which clears
    // m_thread and emits finished.
    while (m_thread) {
        m_thread->wait();
        QCoreApplication::sendPostedEvents(this);
    }
}

}  // namespace station::usb
