// Discovery passes and address changes against the terminal simulator, over veth pairs between
// two network namespaces the test makes and removes itself. The test's main thread joins the
// station's namespace, so adapters are listed and opened there; the simulators run in the peer.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <chrono>

#include "common/Clock.h"
#include "devices/NetDeviceList.h"
#include "link/DiscoveryService.h"
#include "support/NetNamespaces.h"
#include "support/Unprivileged.h"

using namespace station;
using namespace station::link;
using station::test::EtherSimulator;

namespace {

const QString kMachine = QStringLiteral("SIMETHER0001");
// A pass takes one read; on a loaded machine the simulator may answer after the usual read
// time-out, so the cases that need an answer give it longer. The read still ends at the first
// frames.
constexpr int kAnswerWaitMs = 3000;

using Found = QList<QVariant>;

}  // namespace

class DiscoveryServiceTest : public QObject {
    Q_OBJECT

    station::test::NetNamespaces nets_;
    QString stNs_;
    QString simNs_;
    QString s1_, s2_, p1_, p2_;
    QString skip_;
    QTemporaryDir dir_;
    EtherSimulator sim1_;
    EtherSimulator sim2_;

    // Starts `ether` on a peer interface in the simulators' namespace; empty text = ready.
    QString startSim(EtherSimulator& sim, const QString& dev, const QString& ip,
                     const QStringList& extra = {}) {
        return sim.Start(simNs_, dev, kMachine, ip, dir_.filePath(dev + QStringLiteral(".log")),
                         extra);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString id = QString::number(::getpid());
        stNs_ = QStringLiteral("tsdst") + id;
        simNs_ = QStringLiteral("tsdsm") + id;
        s1_ = QStringLiteral("tsds1") + id;
        s2_ = QStringLiteral("tsds2") + id;
        p1_ = QStringLiteral("tsdp1") + id;
        p2_ = QStringLiteral("tsdp2") + id;
        skip_ = nets_.Make({stNs_, simNs_},
                           QStringLiteral("network namespaces and raw frames need root"));
        if (!skip_.isEmpty())
            return;
        QCOMPARE(nets_.AddSubnet(stNs_, s1_, simNs_, p1_, QStringLiteral("169.254.81.")),
                 QString());
        QCOMPARE(nets_.AddSubnet(stNs_, s2_, simNs_, p2_, QStringLiteral("169.254.82.")),
                 QString());
        QVERIFY(nets_.Join(stNs_));
    }

    void init() {
        if (!skip_.isEmpty())
            QSKIP(qPrintable(skip_));
    }

    // Each case starts the simulators it needs.
    void cleanup() {
        sim1_.Stop();
        sim2_.Stop();
    }

    void cleanupTestCase() {
        cleanup();
        nets_.Remove();
    }

    void onePassFindsTheTerminal() {
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2")), QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        QSignalSpy found(&service, &DiscoveryService::deviceFound);
        QSignalSpy status(&service, &DiscoveryService::status);
        const QStringList log = service.StartDiscovery();
        QVERIFY2(log.contains(QStringLiteral("搜索：Ethernet (%1)...").arg(s1_)),
                 qPrintable(log.join('\n')));
        // The station namespace's loopback is listed and skipped with its address count.
        QVERIFY2(log.contains(QStringLiteral("Loopback (lo), r:0,h:-1")) ||
                     log.contains(QStringLiteral("Loopback (lo), r:1,h:0")),
                 qPrintable(log.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
        QCOMPARE(found[0], (Found{kMachine, QStringLiteral("169.254.81.2"), s1_}));
        QVERIFY(status.contains(Found{
            QString(QStringLiteral("收到来自") + kMachine + QStringLiteral("回复的消息！"))}));
        QVERIFY(status.contains(Found{QStringLiteral("发送查找指令等待回复消息...")}));
        QTest::qWait(300);
        QCOMPARE(found.size(), 1);
    }

    void twoAdaptersLeaveOneRowWithTheLaterAdapter() {
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2")), QString());
        QCOMPARE(startSim(sim2_, p2_, QStringLiteral("169.254.81.2")), QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        SystemClock clock;
        devices::NetDeviceList list(clock);
        connect(&service, &DiscoveryService::deviceFound, &list,
                [&](const QString& m, const QString& ip, const QString& adapter) {
                    if (auto* e = list.MarkDeviceSeen(m, ip, adapter))
                        e->found = true;
                });
        QSignalSpy found(&service, &DiscoveryService::deviceFound);
        service.StartDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 2, 5000);
        QStringList adapters{found[0][2].toString(), found[1][2].toString()};
        adapters.sort();
        QCOMPARE(adapters, (QStringList{s1_, s2_}));
        QCOMPARE(list.count(), 1);
        const devices::THDInfo* e = list.find(kMachine);
        QVERIFY(e);
        QVERIFY(e->found);
        QCOMPARE(e->ipAddr, QStringLiteral("169.254.81.2"));
        QCOMPARE(e->adapterName, found[1][2].toString());
    }

    void mlxReplyGivesNoDevice() {
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2"),
                          {QStringLiteral("--reply-machine"), QStringLiteral("MLX")}),
                 QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        QSignalSpy found(&service, &DiscoveryService::deviceFound);
        QSignalSpy status(&service, &DiscoveryService::status);
        service.StartDiscovery();
        // The reply did arrive (the worker names it) ...
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(Found{QStringLiteral("收到来自MLX回复的消息！")}),
                                 5000);
        QTest::qWait(300);
        // ... and lists nothing.
        QCOMPARE(found.size(), 0);
    }

    // A reply whose address names no single host is dropped; the same terminal answering with
    // its real address through the other adapter shows the pass did hear replies.
    void repliesWithoutATerminalAddressAreDropped_data() {
        QTest::addColumn<QString>("replyIp");
        QTest::newRow("subnet broadcast") << QStringLiteral("169.254.81.255");
        QTest::newRow("limited broadcast") << QStringLiteral("255.255.255.255");
        QTest::newRow("multicast") << QStringLiteral("224.0.0.5");
        QTest::newRow("number above 255") << QStringLiteral("999.1.1.1");
        QTest::newRow("lines and tabs") << QStringLiteral("1.1.1.1\nEVIL\t6.6");
        QTest::newRow("empty") << QString();
    }
    void repliesWithoutATerminalAddressAreDropped() {
        QFETCH(QString, replyIp);
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2"),
                          {QStringLiteral("--reply-ip"), replyIp}),
                 QString());
        QCOMPARE(startSim(sim2_, p2_, QStringLiteral("169.254.82.2")), QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        QSignalSpy found(&service, &DiscoveryService::deviceFound);
        service.StartDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0], (Found{kMachine, QStringLiteral("169.254.82.2"), s2_}));
    }

    void addressChangeReachesTheTerminal() {
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2")), QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        QSignalSpy changed(&service, &DiscoveryService::addressChanged);
        const QString refusal = service.StartAddressChange(
            QStringLiteral("tsnosuchdev0"), QStringLiteral("169.254.81.9"), kMachine);
        QVERIFY2(refusal.contains(QStringLiteral("tsnosuchdev0")), qPrintable(refusal));
        QCOMPARE(service.workerCount(), 0);
        QCOMPARE(service.StartAddressChange(s1_, QStringLiteral("169.254.81.9"), kMachine),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 5000);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("169.254.81.9"));
        // Later searches carry the new address.
        QSignalSpy found(&service, &DiscoveryService::deviceFound);
        service.StartDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
        QCOMPARE(found[0][1].toString(), QStringLiteral("169.254.81.9"));
    }

    // The terminal answers every change three times and every search with two address-change
    // replies nobody asked for: each change is confirmed once, a search confirms nothing.
    void addressChangeIsConfirmedOncePerChange() {
        QCOMPARE(startSim(sim1_, p1_, QStringLiteral("169.254.81.2"),
                          {QStringLiteral("--address-reply-count"), QStringLiteral("3"),
                           QStringLiteral("--unasked-address-replies"), QStringLiteral("2")}),
                 QString());
        DiscoveryService service(nullptr, kAnswerWaitMs);
        QSignalSpy changed(&service, &DiscoveryService::addressChanged);
        QSignalSpy found(&service, &DiscoveryService::deviceFound);

        service.StartDiscovery();
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(changed.size(), 0);

        QCOMPARE(service.StartAddressChange(s1_, QStringLiteral("169.254.81.9"), kMachine),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("169.254.81.9"));

        QCOMPARE(service.StartAddressChange(s1_, QStringLiteral("169.254.81.10"), kMachine),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 5000);
        QTest::qWait(300);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[1][0].toString(), QStringLiteral("169.254.81.10"));
    }

    void secondPassEndsTheFirstAtOnce() {
        // No terminal answers, and a long read time-out: only the stop ends the receives.
        DiscoveryService service(nullptr, 20000);
        service.StartDiscovery();
        QCOMPARE(service.workerCount(), 2);
        QTest::qWait(300);
        const auto t0 = std::chrono::steady_clock::now();
        service.StartDiscovery();
        const auto took = std::chrono::steady_clock::now() - t0;
        QVERIFY2(took < std::chrono::seconds(5),
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        QCOMPARE(service.workerCount(), 2);
        const auto d0 = std::chrono::steady_clock::now();
        service.StopDiscoveryThreads();
        QVERIFY(std::chrono::steady_clock::now() - d0 < std::chrono::seconds(5));
        QCOMPARE(service.workerCount(), 0);
    }

    void withoutRightsSaysSoWithTheReason() {
        // A child drops to an unprivileged user in the station's namespace and reports the
        // status texts and the log of one pass.
        const auto out = station::test::RunAsNobody([] {
            DiscoveryService service;
            QStringList texts;
            QObject::connect(&service, &DiscoveryService::status,
                             [&](const QString& t) { texts << t; });
            const QStringList log = service.StartDiscovery();
            return (texts.join('\n') + QStringLiteral("\n--\n") + log.join('\n') +
                    QStringLiteral("\nworkers=") + QString::number(service.workerCount()))
                .toUtf8();
        });
        QVERIFY(out);
        const QString text = QString::fromUtf8(*out);
        const QStringList parts = text.split(QStringLiteral("\n--\n"));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(parts[0].split('\n').contains(QStringLiteral("系统中没有发现网口！")),
                 qPrintable(text));
        QVERIFY2(parts[1].contains(QStringLiteral("Ethernet (%1), 打开失败！").arg(s1_)),
                 qPrintable(text));
        QVERIFY2(parts[1].contains(QStringLiteral("cap_net_raw")), qPrintable(text));
        QVERIFY2(parts[1].endsWith(QStringLiteral("workers=0")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(DiscoveryServiceTest)
#include "DiscoveryServiceTest.moc"
