/*
 * Runs each import on a QThread of its own, with a connection the opener makes on that thread, and
 * posts progress and the outcome back as queued calls on this object. m_thread stays non-null from
 * start until the queued finish call clears it; start, isRunning and waitForFinished all test it.
 * m_cancel is the atomic flag the import reads through its context and the destructor sets.
 */
#include "cards/CardImportRunner.h"

#include <QCoreApplication>

#include "db/Database.h"
#include "db/DbError.h"

namespace station::cards {

namespace {
constexpr qint64 kSteps = 1000;       // progress signals per run at most, when the whole is known
constexpr qint64 kUnknownStep = 100;  // else one per this much work
}  // namespace

CardImportRunner::CardImportRunner(CardImportFunction run, CardConnectionOpener open,
                                   QObject* parent)
    : QObject(parent), m_run(std::move(run)), m_open(std::move(open)) {}

CardImportRunner::~CardImportRunner() {
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool CardImportRunner::start(const QString& path) {
    if (m_thread) {
        return false;
    }
    m_cancel = false;
    m_thread = QThread::create([this, path] { runOnWorker(path); });
    m_thread->setObjectName(QStringLiteral("card import"));
    m_thread->start();
    return true;
}

void CardImportRunner::runOnWorker(const QString& path) {
    CardImportContext context;
    context.cancel = &m_cancel;
    // A file of 100,000 cards would otherwise flood the main thread with events.
    context.progress = [this, shown = qint64(-1)](qint64 done, qint64 total) mutable {
        // With the total known, step is permille: done 250 of total 1000 gives 250. With total 0,
        // done 250 gives 2, so a signal goes out once per 100 units.
        const qint64 step = total > 0 ? done * kSteps / total : done / kUnknownStep;
        if (step == shown) {
            return;
        }
        shown = step;
        post([this, done, total] { emit progress(done, total); });
    };

    CardImportOutcome outcome;
    try {
        // Opening inside the try turns a failing opener into the outcome's error, and the
        // connection is destroyed on this thread before the result is posted.
        const std::unique_ptr<db::Database> database = m_open();
        outcome = m_run(*database, path, context);
    } catch (const db::DbError& error) {
        outcome.error = error.text();
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    const bool cancelled = m_cancel;
    post([this, outcome, cancelled] {
        // Runs on the object's thread after runOnWorker has returned, so wait() ends quickly.
        // m_thread is cleared before emitting, so a finished handler can start a new run.
        QThread* thread = std::exchange(m_thread, nullptr);
        thread->wait();
        delete thread;
        emit finished(outcome, cancelled);
    });
}

void CardImportRunner::waitForFinished() {
    while (m_thread) {
        m_thread->wait();
        // Delivers the queued finish call, which clears m_thread and ends the loop; progress calls
        // queued before it are delivered with it.
        QCoreApplication::sendPostedEvents(this);
    }
}

}  // namespace station::cards
