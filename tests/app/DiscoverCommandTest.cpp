// `tripstation discover` as the real program inside a network namespace the test makes, with the
// terminal simulator answering through a veth pair from a second namespace.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "support/NetNamespaces.h"
#include "support/ProgramRun.h"

using namespace station::test;

namespace {

const QString kMachine = QStringLiteral("SIMETHER0002");
const QString kSimIp = QStringLiteral("169.254.93.2");

}  // namespace

class DiscoverCommandTest : public QObject {
    Q_OBJECT

    NetNamespaces nets_;
    QString stNs_, simNs_, emptyNs_, st_, peer_, st2_, peer2_;
    QString skip_;
    QTemporaryDir dir_;
    std::vector<EtherSimulator> sims_;  // after nets_: stopped before the namespaces go

    // The program in the station's namespace, optionally as another user first.
    ProgramResult discover(const QStringList& arguments, const QStringList& asUser = {},
                           const QString& ns = {}) {
        return RunProgram(QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                                      ns.isEmpty() ? stNs_ : ns} +
                              asUser + QStringList{StationProgram(), QStringLiteral("discover")} +
                              arguments,
                          ProgramEnvironment(), QStringLiteral("ip"));
    }

    // A simulated terminal answering on `peer` of the simulators' namespace; empty text = ready.
    QString startSim(const QString& peer, const QString& machine, const QString& ip,
                     const QStringList& extra = {}) {
        sims_.emplace_back();
        return sims_.back().Start(simNs_, peer, machine, ip,
                                  dir_.filePath(QStringLiteral("sim%1.log").arg(sims_.size())),
                                  extra);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString id = QString::number(::getpid());
        stNs_ = QStringLiteral("tsdcst") + id;
        simNs_ = QStringLiteral("tsdcsm") + id;
        emptyNs_ = QStringLiteral("tsdcem") + id;
        st_ = QStringLiteral("tsdcs") + id;
        peer_ = QStringLiteral("tsdcp") + id;
        st2_ = QStringLiteral("tsdct") + id;
        peer2_ = QStringLiteral("tsdcq") + id;
        skip_ = nets_.Make({stNs_, simNs_, emptyNs_},
                           QStringLiteral("network namespaces, raw frames and setpriv need root"));
        if (!skip_.isEmpty())
            return;
        QCOMPARE(nets_.AddSubnet(stNs_, st_, simNs_, peer_, QStringLiteral("169.254.93.")),
                 QString());
        QCOMPARE(nets_.AddSubnet(stNs_, st2_, simNs_, peer2_, QStringLiteral("169.254.94.")),
                 QString());
    }

    void init() {
        if (!skip_.isEmpty())
            QSKIP(qPrintable(skip_));
    }

    void cleanup() { sims_.clear(); }

    void cleanupTestCase() {
        sims_.clear();
        nets_.Remove();
    }

    // The answering terminal is printed once, with its address and the adapter it answered on.
    void printsTheAnsweringTerminal() {
        QCOMPARE(startSim(peer_, kMachine, kSimIp), QString());
        const ProgramResult run = discover({QStringLiteral("--timeout"), QStringLiteral("1500")});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, kMachine + QLatin1Char('\t') + kSimIp + QLatin1Char('\t') + st_ +
                              QLatin1Char('\n'));
        // The pass's status texts, time-stamped, on standard error.
        const QRegularExpression stamped(
            QStringLiteral(
                "(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 收到来自%1回复的消息！\\n")
                .arg(kMachine));
        QVERIFY2(stamped.match(run.err).hasMatch(), qPrintable(run.err));
    }

    // Several terminals on two adapters: each once per adapter it answered on, sorted by machine
    // code, then adapter.
    void linesSortedByMachineThenAdapter() {
        QCOMPARE(startSim(peer_, kMachine, kSimIp), QString());
        QCOMPARE(startSim(peer2_, QStringLiteral("SIMETHER0001"), QStringLiteral("169.254.94.7")),
                 QString());
        QCOMPARE(startSim(peer2_, kMachine, QStringLiteral("169.254.94.8")), QString());
        const ProgramResult run = discover({QStringLiteral("--timeout=1500")});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out.split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("SIMETHER0001\t169.254.94.7\t") + st2_,
                              kMachine + QLatin1Char('\t') + kSimIp + QLatin1Char('\t') + st_,
                              kMachine + QStringLiteral("\t169.254.94.8\t") + st2_, QString()}));
    }

    // The workers listen for the whole time asked for, and receive at least once however short
    // it is.
    void repliesWithinTheTimeoutAreFound_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("timeout");
        QTest::newRow("1 s late, 3000 ms") << QStringLiteral("1.0") << QStringLiteral("3000");
        QTest::newRow("0.3 s late, 1500 ms") << QStringLiteral("0.3") << QStringLiteral("1500");
        QTest::newRow("at once, 20 ms") << QStringLiteral("0") << QStringLiteral("20");
    }
    void repliesWithinTheTimeoutAreFound() {
        QFETCH(QString, delay);
        QFETCH(QString, timeout);
        QCOMPARE(startSim(peer_, kMachine, kSimIp, {QStringLiteral("--reply-delay"), delay}),
                 QString());
        const ProgramResult run = discover({QStringLiteral("--timeout"), timeout});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, kMachine + QLatin1Char('\t') + kSimIp + QLatin1Char('\t') + st_ +
                              QLatin1Char('\n'));
    }

    // Output that cannot be written is a failure, said on standard error.
    void unwritableOutputFails() {
        QCOMPARE(startSim(peer_, kMachine, kSimIp), QString());
        const ProgramResult run = RunProgram(
            {QStringLiteral("netns"), QStringLiteral("exec"), stNs_, QStringLiteral("sh"),
             QStringLiteral("-c"), QStringLiteral("exec \"$0\" discover --timeout 1000 >/dev/full"),
             StationProgram()},
            ProgramEnvironment(), QStringLiteral("ip"));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(QStringLiteral("tripstation discover: cannot write")),
                 qPrintable(run.err));
    }

    // Stopped by a signal while waiting: what was found is printed, and the status says the
    // wait did not run its course.
    void signalPrintsWhatWasFoundAndFails_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalPrintsWhatWasFoundAndFails() {
        QFETCH(int, signalNumber);
        QCOMPARE(startSim(peer_, kMachine, kSimIp), QString());
        QProcess program;
        KillOnExit killer{program};
        program.setProcessEnvironment(ProgramEnvironment());
        program.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), stNs_, StationProgram(),
                       QStringLiteral("discover"), QStringLiteral("--timeout=30000")});
        QVERIFY(program.waitForStarted());
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(program.readAllStandardError()))
                                     .contains(QStringLiteral("收到来自") + kMachine),
                                 10000);
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(
            QString::fromUtf8(program.readAllStandardOutput()),
            kMachine + QLatin1Char('\t') + kSimIp + QLatin1Char('\t') + st_ + QLatin1Char('\n'));
    }

    // Nobody answering is no failure: nothing printed, status 0, after the time asked for.
    void nothingFoundIsNoFailure() {
        QElapsedTimer timer;
        timer.start();
        const ProgramResult run = discover({QStringLiteral("--timeout=700")});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(run.err.contains(QStringLiteral("发送查找指令等待回复消息...")),
                 qPrintable(run.err));
    }

    // Only the loopback: nothing to search, said with the pass's log, status 1 at once.
    void noSearchableAdapterSaysSo() {
        const ProgramResult run = discover({QStringLiteral("--timeout=60000")}, {}, emptyNs_);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("tripstation discover: 系统中没有发现网口！")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Loopback (lo), r:")), qPrintable(run.err));
    }

    // Without the right to capture, the station says so and why, and ends with status 1.
    void withoutRightsSaysSo() {
        QCOMPARE(startSim(peer_, kMachine, kSimIp), QString());
        const ProgramResult run =
            discover({}, {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                          QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("系统中没有发现网口！")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("no right to capture on ") + st_),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(DiscoverCommandTest)
#include "DiscoverCommandTest.moc"
