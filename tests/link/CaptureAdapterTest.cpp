// The capture layer against the real kernel: adapter list, and frames over a veth pair inside a
// network namespace the test makes and removes itself.
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/CaptureAdapter.h"
#include "support/NetNamespaces.h"
#include "support/Unprivileged.h"

using namespace station::link;
using station::test::InNamespace;
using station::test::RunAsNobody;

namespace {

// Builds a broadcast Ethernet frame: six 0xff bytes, the given source address, the EtherType high
// byte first, then filler up to `size`. With size 184 the 14 header bytes are followed by 170
// bytes, where byte i is seed + i, so two frames with different seeds differ in their payload.
QByteArray Frame(const QByteArray& src, quint16 etherType, int size, char seed) {
    QByteArray f(6, '\xff');
    f += src;
    f += char(etherType >> 8);
    f += char(etherType & 0xff);
    for (int i = f.size(); i < size; ++i)
        f += char(seed + i);
    return f;
}

// Receives until a frame arrives or a few read time-outs pass.
QList<CapturedFrame> ReceiveSome(CaptureAdapter& a) {
    // Tries at most 20 receives, so a frame that never comes ends the test after a bounded number
    // of read time-outs instead of hanging.
    for (int i = 0; i < 20; ++i) {
        auto r = a.ReceiveOnce();
        // A failed receive yields an empty list, which the callers' size checks then report.
        if (!r)
            return {};
        // A stopped adapter will deliver nothing more, so waiting longer would be pointless.
        if (!r->frames.isEmpty() || r->stopped)
            return r->frames;
    }
    return {};
}

}  // namespace

class CaptureAdapterTest : public QObject {
    Q_OBJECT

    station::test::NetNamespaces nets_;
    // The namespace and the two veth ends. initTestCase adds the process id to each name, so runs
    // in parallel do not collide.
    QString ns_;
    QString a_;
    QString b_;
    // Opened inside the namespace by vethPairInNamespace. The tests after it skip while these are
    // null, and Qt runs the slots in the order they are declared.
    std::unique_ptr<CaptureAdapter> capA_;
    std::unique_ptr<CaptureAdapter> capB_;
    std::unique_ptr<CaptureAdapter> capA2_;  // a second handle on A, to send outgoing frames
    // The adapter list as seen inside the namespace, kept for vethListedWithAddressesAndMac.
    QList<AdapterInfo> nsAdapters_;

private slots:
    void initTestCase() {
        const QString id = QString::number(::getpid());
        ns_ = QStringLiteral("tscap") + id;
        a_ = QStringLiteral("tsca") + id;
        b_ = QStringLiteral("tscb") + id;
    }

    // The capture handles are closed before the namespace and its adapters are removed.
    void cleanupTestCase() {
        capA_.reset();
        capB_.reset();
        capA2_.reset();
        nets_.Remove();
    }

    // The addresses a terminal's reply may not name: each subnet's broadcast address, given or
    // derived from the netmask; /31 and /32 subnets have none.
    void subnetBroadcasts_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<QList<quint32>>("expected");
        QTest::newRow("/24 without broadcast")
            << "169.254.81.1"
            << "255.255.255.0" << QString() << QList<quint32>{0xA9FE51FF};
        QTest::newRow("/16 with its broadcast") << "169.254.77.1"
                                                << "255.255.0.0"
                                                << "169.254.255.255" << QList<quint32>{0xA9FEFFFF};
        QTest::newRow("broadcast differing from the mask's")
            << "10.0.0.1"
            << "255.255.255.0"
            << "10.0.0.127" << QList<quint32>{0x0A00007F, 0x0A0000FF};
        QTest::newRow("/30") << "10.0.0.1"
                             << "255.255.255.252" << QString() << QList<quint32>{0x0A000003};
        QTest::newRow("/31") << "10.0.0.0"
                             << "255.255.255.254" << QString() << QList<quint32>{};
        QTest::newRow("/32") << "10.0.0.5"
                             << "255.255.255.255" << QString() << QList<quint32>{};
        QTest::newRow("no netmask") << "10.0.0.5" << QString() << QString() << QList<quint32>{};
    }
    void subnetBroadcasts() {
        QFETCH(QString, ip);
        QFETCH(QString, netmask);
        QFETCH(QString, broadcast);
        QFETCH(QList<quint32>, expected);
        const AdapterAddress address{QHostAddress(ip), QHostAddress(netmask),
                                     QHostAddress(broadcast)};
        QCOMPARE(SubnetBroadcasts({address}), expected);
    }

    // Runs in the test's own namespace, where the kernel always has a loopback adapter named lo.
    void listsLoopbackWithKindAndAddress() {
        const auto list = ListAdapters();
        QVERIFY2(bool(list), qPrintable(list.error()));
        const AdapterInfo* lo = nullptr;
        for (const auto& a : *list)
            if (a.name == QStringLiteral("lo"))
                lo = &a;
        QVERIFY2(lo, "no loopback adapter listed");
        QCOMPARE(lo->description, QStringLiteral("Loopback (lo)"));
        QVERIFY(lo->loopback);
        QVERIFY(!lo->addresses.isEmpty());
        QCOMPARE(lo->addresses.first().ip, QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(lo->addresses.first().netmask, QHostAddress(QStringLiteral("255.0.0.0")));
        QCOMPARE(lo->mac.size(), 6);
    }

    void openFailsWithText_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("text");
        QTest::newRow("no such adapter")
            << QStringLiteral("tsnosuchdev0") << QStringLiteral("tsnosuchdev0");
        QTest::newRow("not Ethernet")
            << QStringLiteral("any") << QStringLiteral("not an Ethernet adapter");
    }
    void openFailsWithText() {
        // Without root, Open fails on permissions before it ever looks at the device, so the texts
        // in these rows cannot show.
        if (::geteuid() != 0)
            QSKIP("without the right to capture every open fails alike");
        QFETCH(QString, device);
        QFETCH(QString, text);
        // The adapter "any" exists but is not Ethernet. The other name does not exist, and the
        // error is expected to name it.
        const auto open = CaptureAdapter::Open(device);
        QVERIFY(!open);
        QVERIFY2(open.error().contains(text), qPrintable(open.error()));
    }

    void withoutRightsOpenFailsWithReason() {
        if (::geteuid() != 0) {
            // Without root the refusal has to name the capability that is missing.
            const auto open = CaptureAdapter::Open(QStringLiteral("lo"));
            QVERIFY(!open);
            QVERIFY2(open.error().contains(QStringLiteral("cap_net_raw")),
                     qPrintable(open.error()));
            return;
        }
        // As root: a child drops to an unprivileged user and reports what Open said.
        const auto text = RunAsNobody([] {
            const auto open = CaptureAdapter::Open(QStringLiteral("lo"));
            return open ? QByteArray("OPENED") : open.error().toUtf8();
        });
        QVERIFY(text);
        // The child's text must name both the capability and the adapter. "OPENED" matches
        // neither, so a successful open fails here.
        QVERIFY2(text->contains("cap_net_raw") && text->contains("lo"), text->constData());
    }

    void vethPairInNamespace() {
        // Make returns an empty text on success, or the reason it could not make the namespace.
        const QString why = nets_.Make({ns_}, QStringLiteral("network namespaces need root"));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Both ends go into the same namespace, in one /16 subnet. An empty text means success.
        QCOMPARE(nets_.AddVethPair({ns_, a_, QStringLiteral("169.254.77.1/16"), true},
                                   {ns_, b_, QStringLiteral("169.254.77.2/16")}),
                 QString());
        QString openErr;
        // Listing and opening happen inside the namespace, because the veth ends exist only there.
        // The handles are then used from outside it by the later tests.
        InNamespace(ns_, [&] {
            auto list = ListAdapters();
            if (list)
                nsAdapters_ = *list;
            auto a = CaptureAdapter::Open(a_);
            // B's second argument is its read time-out in milliseconds, which
            // stopEndsBlockedReceiveAtOnce relies on.
            auto b = CaptureAdapter::Open(b_, 5000);
            auto a2 = CaptureAdapter::Open(a_);
            if (!a)
                openErr = a.error();
            else if (!b)
                openErr = b.error();
            else if (!a2)
                openErr = a2.error();
            else {
                capA_ = std::move(*a);
                capB_ = std::move(*b);
                capA2_ = std::move(*a2);
            }
        });
        // The test stops if any of the three handles failed to open; openErr holds the first
        // error.
        QVERIFY2(capA_ && capB_ && capA2_, qPrintable(openErr));
    }

    void vethListedWithAddressesAndMac() {
        if (!capA_)
            QSKIP("no veth pair (see vethPairInNamespace)");
        const AdapterInfo* a = nullptr;
        for (const auto& x : nsAdapters_)
            if (x.name == a_)
                a = &x;
        QVERIFY(a);
        QCOMPARE(a->description, QStringLiteral("Ethernet (%1)").arg(a_));
        QVERIFY(!a->loopback);
        QCOMPARE(a->addresses.size(), 1);
        QCOMPARE(a->addresses[0].ip, QHostAddress(QStringLiteral("169.254.77.1")));
        QCOMPARE(a->addresses[0].netmask, QHostAddress(QStringLiteral("255.255.0.0")));
        QCOMPARE(a->addresses[0].broadcast, QHostAddress(QStringLiteral("169.254.255.255")));
        QCOMPARE(a->mac.size(), 6);
        // A MAC of all zeros would mean the address was never read.
        QVERIFY(a->mac != QByteArray(6, '\0'));
    }

    void frameArrivesWholeAndOthersAreFiltered() {
        if (!capA_)
            QSKIP("no veth pair (see vethPairInNamespace)");
        const QByteArray srcB("\x02\x00\x00\x00\x77\x02", 6);
        // Another EtherType first: the filter must keep it out.
        QCOMPARE(capB_->Send(Frame(srcB, 0x88b5, 184, 'x')), QString());
        // Same source and length as the filtered frame, but a different EtherType and seed, so a
        // match below can only be this frame.
        const QByteArray frame = Frame(srcB, 0x9090, 184, 'a');
        QCOMPARE(capB_->Send(frame), QString());
        const auto got = ReceiveSome(*capA_);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].bytes, frame);
        // The frame is 184 bytes, above Ethernet's minimum, so the length on the wire equals the
        // bytes sent.
        QCOMPARE(got[0].wireLength, quint32(184));
    }

    void outgoingFramesAreNotReceived() {
        if (!capA_)
            QSKIP("no veth pair (see vethPairInNamespace)");
        // Sent through the second handle on A, so that capA_ sees only what the kernel hands it as
        // incoming.
        const QByteArray frame = Frame(QByteArray("\x02\x00\x00\x00\x77\x01", 6), 0x9090, 184, 'q');
        QCOMPARE(capA2_->Send(frame), QString());
        // The peer gets it; a capture on the sending adapter, incoming only, does not.
        const auto atB = ReceiveSome(*capB_);
        QCOMPARE(atB.size(), 1);
        QCOMPARE(atB[0].bytes, frame);
        // A single receive is enough here: it returns with no frames once A's read time-out
        // passes.
        auto atA = capA_->ReceiveOnce();
        QVERIFY(bool(atA));
        QVERIFY(atA->frames.isEmpty());
    }

    void stopEndsBlockedReceiveAtOnce() {
        if (!capB_)
            QSKIP("no veth pair (see vethPairInNamespace)");
        // B's read time-out is 5 s: only the stop can end this receive early.
        std::optional<ReceiveResult> result;
        std::chrono::steady_clock::time_point ended;
        // ended and result are written by this thread and read only after join, which orders the
        // accesses.
        std::thread reader([&] {
            auto r = capB_->ReceiveOnce();
            ended = std::chrono::steady_clock::now();
            if (r)
                result = *r;
        });
        // Gives the reader time to block inside ReceiveOnce before the stop arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto stopAt = std::chrono::steady_clock::now();
        capB_->Stop();
        reader.join();
        QVERIFY(result.has_value());
        QVERIFY(result->stopped);
        // The two-second bound lies well under B's five-second read time-out, so only Stop could
        // end the receive in time.
        QVERIFY(ended - stopAt < std::chrono::seconds(2));
        // Stopped for good: the next receive returns at once, too.
        auto again = capB_->ReceiveOnce();
        QVERIFY(again && again->stopped);
    }
};

// The capture tests need no GUI, so the main without one is enough.
QTEST_GUILESS_MAIN(CaptureAdapterTest)
#include "CaptureAdapterTest.moc"
