// The card import's thread: a run on its own connection, its progress and outcome back on the
// main thread, one run at a time, a stop on destruction. The import is a stand-in with its shape.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "cards/CardImportRunner.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::cards;

// Registers the outcome type with Qt's meta-type system so a QVariant can hold it; QSignalSpy
// keeps signal arguments as QVariants, and the tests read them back with
// value<CardImportOutcome>().
Q_DECLARE_METATYPE(station::cards::CardImportOutcome)

namespace {

// The station's file, opened by the run as the window's runner opens it.
struct RunnerStation {
    // Each instance makes a fresh station database in its own temporary directory. The member dir
    // is constructed before this body runs, so its path is already valid here.
    RunnerStation() { test::OpenFreshStation(dir.databasePath()); }
    // Returns a factory rather than a connection, so the runner can call it on the run's own
    // thread and the connection is made there. The path is captured by value, so the factory does
    // not depend on this struct's members.
    CardConnectionOpener opener() const {
        return [path = dir.databasePath()] {
            return db::Database::Open(path, QString(), db::OpenMode::Shared);
        };
    }
    test::TempDataDir dir;
};

}  // namespace

class CardImportRunnerTest : public QObject {
    Q_OBJECT
private slots:
    // Queued signals that cross threads need their argument types registered. Without this,
    // finished could not carry the outcome from the run's thread to the main thread.
    void initTestCase() { qRegisterMetaType<CardImportOutcome>(); }

    // The run gets the path and a connection of its own thread; the outcome arrives on the main
    // thread after every progress signal.
    void runsOnItsOwnThreadAndConnection() {
        RunnerStation station;
        const QThread* mainThread = QThread::currentThread();
        // Atomic because the run's thread writes it and the main thread reads it after the wait.
        std::atomic<bool> ranElsewhere = false;
        CardImportRunner runner(
            [&](db::Database& database, const QString& path, const CardImportContext& context) {
                ranElsewhere = QThread::currentThread() != mainThread;
                // The card number inserted is the path handed to start(). The later query for
                // "12345678" therefore shows both that the path reached the run and that the row
                // was committed on the run's connection.
                database.execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) "
                                                "VALUES (?, ?, 1)"),
                                 {path, QStringLiteral("京A1")});
                // Two reports before returning. The order list later checks that both arrive, in
                // this order, before finished.
                context.progress(1, 2);
                context.progress(2, 2);
                CardImportOutcome outcome;
                outcome.added = 1;
                outcome.tableNames = {QStringLiteral("Brumo")};
                return outcome;
            },
            station.opener());
        QStringList order;
        connect(&runner, &CardImportRunner::progress, this, [&](qint64 done, qint64 total) {
            order << QStringLiteral("%1/%2").arg(done).arg(total);
        });
        CardImportOutcome got;
        // Starts true, so the check below passes only if finished really delivered false.
        bool cancelled = true;
        connect(&runner, &CardImportRunner::finished, this,
                [&](const CardImportOutcome& outcome, bool wasCancelled) {
                    // If this fails, QCOMPARE only returns from the lambda, but QTest still
                    // records the failure for the test function.
                    QCOMPARE(QThread::currentThread(), mainThread);
                    order << QStringLiteral("finished");
                    got = outcome;
                    cancelled = wasCancelled;
                });
        QVERIFY(runner.start(QStringLiteral("12345678")));
        QVERIFY(runner.isRunning());
        // qWaitFor spins the event loop, and that is what lets the queued progress and finished
        // signals be delivered here. It gives up after 5000 ms.
        QVERIFY(QTest::qWaitFor([&] { return !runner.isRunning(); }, 5000));
        QVERIFY(ranElsewhere);
        QCOMPARE(order, (QStringList{QStringLiteral("1/2"), QStringLiteral("2/2"),
                                     QStringLiteral("finished")}));
        QCOMPARE(got.added, 1);
        QCOMPARE(got.tableNames, QStringList{QStringLiteral("Brumo")});
        QVERIFY(!cancelled);
        // A second connection, opened after the run ended, reads the row back. This shows the
        // run's insert is visible outside the connection that made it.
        const auto check =
            db::Database::Open(station.dir.databasePath(), QString(), db::OpenMode::Shared);
        QCOMPARE(check
                     ->scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"),
                              {QStringLiteral("12345678")})
                     .toString(),
                 QStringLiteral("京A1"));
    }

    // A second start while one runs is refused; a new one may start after the first ended.
    void oneRunAtATime() {
        RunnerStation station;
        // The run busy-waits on release. That keeps the first run alive, so the second start()
        // surely overlaps it.
        std::atomic<bool> release = false;
        std::atomic<int> runs = 0;
        CardImportRunner runner(
            [&](db::Database&, const QString&, const CardImportContext&) {
                ++runs;
                while (!release) {
                    QThread::msleep(5);
                }
                return CardImportOutcome{};
            },
            station.opener());
        // Counts finished emissions.
        QSignalSpy finished(&runner, &CardImportRunner::finished);
        QVERIFY(runner.start(QStringLiteral("a.cmd")));
        // Refused while the first run is still looping. The final runs count of 2 (a and c) shows
        // that b never reached the import.
        QVERIFY(!runner.start(QStringLiteral("b.cmd")));
        release = true;
        runner.waitForFinished();
        // Checked right after waitForFinished with no event loop spun. The count of 1 shows that
        // finished has already been delivered when waitForFinished returns.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!runner.isRunning());
        // A new run is accepted once the first has ended.
        QVERIFY(runner.start(QStringLiteral("c.cmd")));
        runner.waitForFinished();
        QCOMPARE(finished.count(), 2);
        QCOMPARE(runs.load(), 2);
    }

    // A file of many cards reports at most once a permille, and its last step.
    void progressIsThinnedOut() {
        RunnerStation station;
        // 100000 steps, so one permille is 100 steps. Reports at those thresholds give 1000 calls,
        // and the final step may add one more, hence the bound of 1000 to 1001 below.
        constexpr qint64 kTotal = 100000;
        CardImportRunner runner(
            [&](db::Database&, const QString&, const CardImportContext& context) {
                for (qint64 done = 1; done <= kTotal; ++done) {
                    context.progress(done, kTotal);
                }
                return CardImportOutcome{};
            },
            station.opener());
        QList<qint64> reported;
        connect(&runner, &CardImportRunner::progress, this,
                [&](qint64 done, qint64) { reported << done; });
        QVERIFY(runner.start(QStringLiteral("big.cmd")));
        runner.waitForFinished();
        QVERIFY2(reported.size() <= 1001 && reported.size() >= 1000,
                 qPrintable(QString::number(reported.size())));
        QCOMPARE(reported.last(), kTotal);
        // Thinning drops reports but never reorders them.
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    }

    // The engine's refusal while opening or importing becomes the outcome's error.
    void engineErrorsBecomeTheOutcomesError_data() {
        QTest::addColumn<bool>("inOpener");
        QTest::newRow("opening the connection") << true;
        QTest::newRow("during the import") << false;
    }
    void engineErrorsBecomeTheOutcomesError() {
        QFETCH(bool, inOpener);
        RunnerStation station;
        CardImportRunner runner(
            [](db::Database&, const QString&, const CardImportContext&) -> CardImportOutcome {
                // Thrown on the run's thread. The check below expects its message to come back as
                // outcome.error, not to escape the thread.
                throw db::DbError(QStringLiteral("database is locked"), 5);
            },
            [&]() -> std::unique_ptr<db::Database> {
                if (inOpener) {
                    throw db::DbError(QStringLiteral("database is locked"), 5);
                }
                // Builds the station's factory and calls it right away.
                return station.opener()();
            });
        QSignalSpy finished(&runner, &CardImportRunner::finished);
        QVERIFY(runner.start(QStringLiteral("a.db")));
        runner.waitForFinished();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).value<CardImportOutcome>().error,
                 QStringLiteral("database is locked"));
        // An error is not a cancel: the flag stays false.
        QCOMPARE(finished.first().at(1).toBool(), false);
    }

    // cancel() reaches the run through its context and the outcome says it was stopped; the
    // destructor stops a run still going and waits for it.
    void cancelReachesTheRun() {
        RunnerStation station;
        std::atomic<bool> started = false;
        auto run = [&](db::Database&, const QString&, const CardImportContext& context) {
            started = true;
            CardImportOutcome outcome;
            // context.cancel points at the flag that runner.cancel() sets; the run polls it every
            // 5 ms.
            while (!*context.cancel) {
                QThread::msleep(5);
            }
            // A count returned after stopping lets the test check that a cancelled run's outcome
            // still reaches finished intact.
            outcome.added = 7;
            return outcome;
        };
        {
            CardImportRunner runner(run, station.opener());
            QSignalSpy finished(&runner, &CardImportRunner::finished);
            QVERIFY(runner.start(QStringLiteral("a.cmd")));
            QVERIFY(QTest::qWaitFor([&] { return started.load(); }, 5000));
            runner.cancel();
            runner.waitForFinished();
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.first().at(0).value<CardImportOutcome>().added, 7);
            QCOMPARE(finished.first().at(1).toBool(), true);
        }
        // Reset because the reused run lambda, which captures by reference, sets it again.
        started = false;
        std::atomic<bool> ended = false;
        {
            CardImportRunner runner(
                [&](db::Database& database, const QString& path, const CardImportContext& context) {
                    // Wraps the same loop. ended is set only after the loop has seen the cancel
                    // and returned.
                    CardImportOutcome outcome = run(database, path, context);
                    ended = true;
                    return outcome;
                },
                station.opener());
            QVERIFY(runner.start(QStringLiteral("a.cmd")));
            QVERIFY(QTest::qWaitFor([&] { return started.load(); }, 5000));
        }
        QVERIFY(ended);
    }
};

// Creates a QCoreApplication, which gives the event loop that queued signals need, without a GUI.
QTEST_GUILESS_MAIN(CardImportRunnerTest)
#include "CardImportRunnerTest.moc"
