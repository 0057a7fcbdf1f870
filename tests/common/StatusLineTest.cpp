// StatusLine: texts posted from worker threads reach the main thread, in order.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <thread>

#include "common/StatusLine.h"

using namespace station;

namespace {
constexpr int kCount = 200;

// The texts differ only in their number, so any reordering or lost post changes the compared list.
QStringList Numbered(const QString& prefix) {
    QStringList texts;
    for (int i = 0; i < kCount; ++i) {
        texts << prefix + QString::number(i);
    }
    return texts;
}
}  // namespace

class StatusLineTest : public QObject {
    Q_OBJECT
private slots:
    void postFromThread_data();
    void postFromThread();
    void postIsQueuedOnMainThread();
    void statusAndPumpShowsAtOnce();
};

void StatusLineTest::postFromThread_data() {
    QTest::addColumn<bool>("useQThread");
    QTest::newRow("std::thread") << false;
    QTest::newRow("QThread") << true;
}

// The worker has finished before any event is processed, so all kCount posts are queued first, and
// QTRY_COMPARE then runs the event loop until they are delivered.
void StatusLineTest::postFromThread() {
    QFETCH(bool, useQThread);
    StatusLine status;
    QSignalSpy spy(&status, &StatusLine::statusChanged);
    QList<QThread*> shownOn;
    // Direct connection: records the thread ShowStatus itself runs on.
    connect(
        &status, &StatusLine::statusChanged, &status,
        [&shownOn] { shownOn << QThread::currentThread(); }, Qt::DirectConnection);

    const QStringList texts = Numbered(QStringLiteral("第"));
    auto post = [&status, &texts] {
        for (const QString& text : texts) {
            status.PostStatus(text);
        }
    };
    if (useQThread) {
        // QThread::create wraps the lambda, and unique_ptr deletes the thread object only after
        // wait has returned.
        std::unique_ptr<QThread> worker(QThread::create(post));
        worker->start();
        QVERIFY(worker->wait(30000));
    } else {
        std::thread worker(post);
        worker.join();
    }

    QTRY_COMPARE(spy.size(), kCount);
    QStringList received;
    for (const QList<QVariant>& arguments : std::as_const(spy)) {
        received << arguments.at(0).toString();
    }
    // The texts arrive in posting order, the last one is kept, and every emission ran on the
    // test's main thread even though all the posts came from a worker.
    QCOMPARE(received, texts);
    QCOMPARE(status.text(), texts.last());
    QCOMPARE(shownOn.size(), kCount);
    for (QThread* thread : std::as_const(shownOn)) {
        QCOMPARE(thread, QThread::currentThread());
    }
}

// Posting from the main thread takes no shortcut: the spy stays at zero until the event loop runs.
void StatusLineTest::postIsQueuedOnMainThread() {
    StatusLine status;
    QSignalSpy spy(&status, &StatusLine::statusChanged);
    status.PostStatus(QStringLiteral("一"));
    status.PostStatus(QStringLiteral("二"));
    // PostStatus returns at once, even on the main thread; the text arrives with the event loop.
    QCOMPARE(spy.size(), 0);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("一"));
    QCOMPARE(status.text(), QStringLiteral("二"));
}

// Unlike PostStatus, StatusAndPump and ShowStatus set the text and emit before returning, one
// signal each.
void StatusLineTest::statusAndPumpShowsAtOnce() {
    StatusLine status;
    QSignalSpy spy(&status, &StatusLine::statusChanged);
    status.StatusAndPump(QStringLiteral("正在导出..."));
    QCOMPARE(status.text(), QStringLiteral("正在导出..."));
    QCOMPARE(spy.size(), 1);
    status.ShowStatus(QStringLiteral("完成"));
    QCOMPARE(status.text(), QStringLiteral("完成"));
    QCOMPARE(spy.size(), 2);
}

QTEST_GUILESS_MAIN(StatusLineTest)
#include "StatusLineTest.moc"
