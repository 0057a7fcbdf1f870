// The record pull against the simulated terminal and a real FTP server: what is stored, what
// is acknowledged, where photos go, and the background reader's start, rhythm and stop.
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include "PullFixture.h"
#include "db/Database.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/PhotoStore.h"
#include "link/RecordPullChannel.h"
#include "link/RecordStore.h"
#include "link/TUdpcThr.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::link;
using station::test::kPullDay;
using station::test::kPullMachine;
using station::test::PullRecord;
using station::test::PullRecords;

namespace {

// What the pull hands to the main thread, as it arrives there.
class HookLog : public QObject {
public:
    QStringList notices;
    QStringList newCards;
    QList<bool> seen;
    QList<bool> firstAnswers;

    PullHooks hooks() {
        PullHooks hooks;
        hooks.context = this;
        hooks.recordNotice = [this](const QString& text) { notices << text; };
        hooks.newCard = [this](const QString& text) { newCards << text; };
        hooks.seen = [this](bool heard) { seen << heard; };
        return hooks;
    }
};

// The background reader of `environment`, its hooks and first answer going to `log`.
std::unique_ptr<TUdpcThr> MakeReader(const PullEnvironment& environment, HookLog& log,
                                     PullTimings timings = {}) {
    return std::make_unique<TUdpcThr>(
        environment, kPullMachine, QStringLiteral("127.0.0.1"), log.hooks(),
        [&log](bool answered) { log.firstAnswers << answered; }, timings);
}

// Answers a datagram the reader sent to the test's terminal socket.
void Answer(QUdpSocket& terminal, const QNetworkDatagram& request, const QByteArray& answer) {
    terminal.writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
}

PullResult RunForeground(const PullEnvironment& environment, HookLog& log,
                         PullTimings timings = {}) {
    ForegroundPull pull(environment, kPullMachine, QStringLiteral("127.0.0.1"), log.hooks(),
                        timings);
    QSignalSpy finished(&pull, &ForegroundPull::finished);
    pull.start();
    if (!finished.wait(60000)) {
        return PullResult{-1, false, false, QStringLiteral("no end")};
    }
    return finished.first().first().value<PullResult>();
}

}  // namespace

Q_DECLARE_METATYPE(station::link::PullResult)

class RecordPullTest : public QObject {
    Q_OBJECT

    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<test::PullTerminal> m_terminal;

    QString pic(const QString& relative) const {
        return m_dir.filePath(QStringLiteral("PIC/") + kPullMachine + QLatin1Char('/') + relative);
    }
    int storedRows() { return m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(); }
    // A pull environment whose terminal is the test's own socket.
    PullEnvironment environmentOf(const QUdpSocket& terminal) const {
        PullEnvironment environment = test::PullTerminal().environment(m_dir);
        environment.access.commandPort = terminal.localPort();
        return environment;
    }

private slots:
    void init() {
        QFile::remove(m_dir.databasePath());
        QDir(m_dir.filePath(QStringLiteral("PIC"))).removeRecursively();
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_terminal = std::make_unique<test::PullTerminal>();
    }
    void cleanup() {
        m_terminal.reset();
        m_db.reset();
    }

    void acknowledgementIsTheTemplateWithCardAndTerminalKey() {
        QCOMPARE(PullRequest(), QByteArray(R"({"Src":"WinApp","CMD":"GetIoData"})"));
        QCOMPARE(PullAcknowledgement(QStringLiteral("1234ABCD"), QStringLiteral("20240131080000")),
                 QByteArray(
                     R"({"CMD":"SAVEOK","CardID":"1234ABCD","IoDate":"20240131080000","sign":4})"));
        // A quote inside a value stays inside its text.
        const std::optional<Message> odd =
            Message::Parse(PullAcknowledgement(QStringLiteral("A\"B"), QStringLiteral("x\\y")));
        QVERIFY(odd);
        QCOMPARE(odd->text(QStringLiteral("CardID")), QStringLiteral("A\"B"));
        QCOMPARE(odd->text(QStringLiteral("IoDate")), QStringLiteral("x\\y"));
    }

    // Three records: stored, stamped photos in PIC, three acknowledgements with "szTime"; the
    // second photo only where the terminal has one with content, all over one FTP log-in. Then
    // the same pull again: 0.
    void foregroundPullStoresAcknowledgesAndFetchesPhotos() {
        const QJsonArray records = PullRecords(3, 1);
        m_terminal->addPhoto(kPullDay + "1.jpg");
        m_terminal->addPhoto(kPullDay + "1.jpeg");  // a second camera's photo
        m_terminal->addPhoto(kPullDay + "2.jpg");   // no second photo at all
        m_terminal->addPhoto(kPullDay + "3.jpg");
        m_terminal->addPhoto(kPullDay + "3.jpeg", true);  // a second photo of size 0
        m_terminal->start(records);
        if (QTest::currentTestFailed())
            return;

        HookLog log;
        const PullResult result = RunForeground(m_terminal->environment(m_dir), log);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.count, 3);
        QVERIFY(!result.timedOut);
        QCOMPARE(storedRows(), 3);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT IoState FROM IoData WHERE CardID='C0000002'"))
                     .toString(),
                 QStringLiteral("第1次刷卡"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT img1 FROM IoData WHERE CardID='C0000001'"))
                     .toString(),
                 QStringLiteral("20240131/1.jpg"));

        const QList<QJsonObject> acks = m_terminal->received(QStringLiteral("SAVEOK"));
        QCOMPARE(acks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject record = records.at(i).toObject();
            QCOMPARE(acks.at(i).keys().size(), 4);
            QCOMPARE(acks.at(i).value("CardID"), record.value("CardID"));
            QCOMPARE(acks.at(i).value("IoDate"), record.value("szTime"));
            QCOMPARE(acks.at(i).value("sign").toInt(), 4);
            QVERIFY(!acks.at(i).contains("Src"));
        }
        QCOMPARE(log.notices.size(), 3);
        QVERIFY(log.seen.contains(true));
        // One FTP connection carries every photo of the pull.
        QCOMPARE(m_terminal->ftpLogins(), 1);

        QVERIFY(test::IsStamped(pic("20240131/1.jpg")));
        QVERIFY(test::IsStamped(pic("20240131/1.png")));
        QVERIFY(test::IsStamped(pic("20240131/2.jpg")));
        QVERIFY(!QFile::exists(pic("20240131/2.png")));
        QVERIFY(test::IsStamped(pic("20240131/3.jpg")));
        QVERIFY(!QFile::exists(pic("20240131/3.png")));

        HookLog again;
        const PullResult second = RunForeground(m_terminal->environment(m_dir), again);
        QCOMPARE(second.count, 0);
        QVERIFY(!second.timedOut);
        QCOMPARE(storedRows(), 3);
        QCOMPARE(m_terminal->received(QStringLiteral("SAVEOK")).size(), 3);
    }

    // A record the station has already is acknowledged and counted; one the database refuses
    // is not acknowledged, and the pull ends since nothing more was asked for.
    void storedRecordsAreAcknowledgedRefusedOnesAreNot() {
        Message known;
        known.set(QStringLiteral("machine"), kPullMachine);
        known.set(QStringLiteral("CardID"), QStringLiteral("C0000001"));
        known.set(QStringLiteral("PlateNo"), QStringLiteral("京A1"));
        known.set(QStringLiteral("IoDate"), QStringLiteral("2024-01-31 08:00:00"));
        {
            IngestRepository repository(*m_db);
            RecordStore store(repository, [](const QString&) {});
            store.StoreRecord(known);
            QCOMPARE(known.integer(QStringLiteral("Result")), 1);
        }
        QJsonArray records = PullRecords(4, 1);
        QJsonObject tooLong = records[2].toObject();  // a plate longer than its column
        tooLong[QStringLiteral("PlateNo")] = QStringLiteral("P").repeated(40);
        records[2] = tooLong;
        m_terminal->start(records);
        if (QTest::currentTestFailed())
            return;

        HookLog log;
        const PullResult result = RunForeground(m_terminal->environment(m_dir), log);
        QCOMPARE(result.count, 2);
        QCOMPARE(storedRows(), 2);
        const QList<QJsonObject> acks = m_terminal->received(QStringLiteral("SAVEOK"));
        QCOMPARE(acks.size(), 2);
        QCOMPARE(acks.at(0).value("IoDate").toString(), QStringLiteral("K1"));
        QCOMPARE(acks.at(1).value("IoDate").toString(), QStringLiteral("K2"));
        // Three requests: the first and one after each acknowledgement; none after the refusal.
        QCOMPARE(m_terminal->received(QStringLiteral("GetIoData")).size(), 3);
        QCOMPARE(log.notices.size(), 3);
        QVERIFY(log.notices.last().contains(QStringLiteral("存储记录出错")));
    }

    // Photo paths that try to leave PIC, or a local path the terminal sends along, write nothing
    // outside PIC; the record is still stored.
    void photosAreWrittenOnlyInsidePic() {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString planted = outside.filePath(QStringLiteral("planted.jpg"));
        QJsonObject climbing = PullRecord("C0000001", "京A1", "2024-01-31 08:00:00", "K1",
                                          "/mnt/mmc/DCIM/../../../x.jpg");
        climbing.insert("dst_img1", planted);
        climbing.insert("dst_img2", planted);
        // A folder in PIC that is a symbolic link to elsewhere.
        QVERIFY(QDir().mkpath(pic(QString())));
        QVERIFY(QFile::link(outside.path(), pic(QStringLiteral("linked"))));
        const QJsonObject linked = PullRecord("C0000002", "京A2", "2024-01-31 08:01:00", "K2",
                                              "/mnt/mmc/DCIM/linked/y.jpg");
        m_terminal->addPhoto(QStringLiteral("/mnt/mmc/x.jpg"));
        m_terminal->addPhoto(QStringLiteral("/x.jpg"));
        m_terminal->addPhoto(QStringLiteral("/mnt/mmc/DCIM/linked/y.jpg"));
        m_terminal->start(QJsonArray{climbing, linked});
        if (QTest::currentTestFailed())
            return;

        HookLog log;
        const PullResult result = RunForeground(m_terminal->environment(m_dir), log);
        QCOMPARE(result.count, 2);
        QCOMPARE(storedRows(), 2);
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.jpg"))));
    }

    // Only the terminal pulled from answers: a datagram from another address is dropped and the
    // wait goes on, so nobody else can put records on this terminal.
    void answersComeOnlyFromTheTerminalAddress_data() {
        QTest::addColumn<bool>("terminalAnswers");
        QTest::newRow("stranger, then the terminal") << true;
        QTest::newRow("stranger only") << false;
    }
    void answersComeOnlyFromTheTerminalAddress() {
        QFETCH(bool, terminalAnswers);
        QUdpSocket terminal;
        QVERIFY(terminal.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        RecordPullChannel channel(QHostAddress(QStringLiteral("127.0.0.1")), terminal.localPort());
        QVERIFY(channel.isOpen());
        QVERIFY(channel.send(PullRequest()));
        QVERIFY(terminal.waitForReadyRead(2000));
        const QNetworkDatagram request = terminal.receiveDatagram();
        stranger.writeDatagram(
            QByteArray("{\"CMD\":\"GetIoData\",\"Result\":\"OK\",\"From\":\"x\"}"),
            QHostAddress(QStringLiteral("127.0.0.1")), quint16(request.senderPort()));
        const QByteArray real("{\"CMD\":\"GetIoData\",\"Result\":\"NoRecord\"}");
        if (terminalAnswers) {
            QTest::qWait(50);
            Answer(terminal, request, real);
        }
        const std::optional<QByteArray> answer = channel.wait(500);
        if (terminalAnswers) {
            QVERIFY(answer.has_value());
            QCOMPARE(*answer, real);
        } else {
            QVERIFY(!answer.has_value());
        }
    }

    void foregroundTimesOutOnASilentTerminal() {
        m_terminal->start(QJsonArray{}, test::kNoPullAnswer);
        if (QTest::currentTestFailed())
            return;
        HookLog log;
        const PullTimings timings = test::ShortFirstWait();
        const PullResult result = RunForeground(m_terminal->environment(m_dir), log, timings);
        QVERIFY(result.timedOut);
        QCOMPARE(result.count, 0);
        QCOMPARE(m_terminal->received(QStringLiteral("GetIoData")).size(), 1);
    }

    // The rhythm of turns without a datagram: ask again from the third on, offline from the
    // fifth on; a datagram starts the count anew.
    void emptyTurnsAskAgainThenGoOffline() {
        EmptyTurns turns;
        const QList<QPair<bool, bool>> expected{{false, false}, {false, false}, {true, false},
                                                {true, false},  {true, true},   {true, true}};
        for (const auto& [request, offline] : expected) {
            const EmptyTurns::Action action = turns.next();
            QCOMPARE(action.request, request);
            QCOMPARE(action.offline, offline);
        }
        turns.reset();
        QCOMPARE(turns.next().request, false);
    }

    // The background reader: first answer, records stored and acknowledged, a NoRecord answer
    // naming a card handed over as a new card; its stop ends even a long wait at once.
    void backgroundReaderPullsUntilStopped() {
        const QJsonArray records = PullRecords(2, 1);
        m_terminal->addPhoto(kPullDay + "1.jpg");
        m_terminal->start(records,
                          {QStringLiteral("--norecord-card"), QStringLiteral("CNEW0001:京N1")});
        if (QTest::currentTestFailed())
            return;
        HookLog log;
        PullTimings timings;
        timings.nextWaitMs = 300;
        timings.pauseMs = 10;
        const auto reader = MakeReader(m_terminal->environment(m_dir), log, timings);
        reader->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.firstAnswers, QList<bool>{true}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_terminal->received(QStringLiteral("SAVEOK")).size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!log.newCards.isEmpty(), 10000);
        QCOMPARE(Message::ParseText(log.newCards.first())->text(QStringLiteral("CardID")),
                 QStringLiteral("CNEW0001"));
        QCOMPARE(storedRows(), 2);
        // Stamped on a thread of its own, right after the acknowledgement.
        QTRY_VERIFY_WITH_TIMEOUT(test::IsStamped(pic("20240131/1.jpg")), 10000);
        QVERIFY(log.seen.contains(true));
        reader->stop();
        QVERIFY(reader->isFinished());
    }

    void backgroundStopEndsALongWaitAtOnce() {
        // A terminal that answers once, then stays silent.
        QUdpSocket terminal;
        QVERIFY(terminal.bind(QHostAddress::LocalHost, 0));
        PullEnvironment environment = environmentOf(terminal);
        HookLog log;
        PullTimings timings;
        timings.nextWaitMs = 600000;  // a stop must not wait for this
        const auto reader = MakeReader(environment, log, timings);
        reader->start();
        QVERIFY(terminal.waitForReadyRead(5000));
        const QNetworkDatagram request = terminal.receiveDatagram();
        QCOMPARE(request.data(), PullRequest());
        Answer(terminal, request, R"({"CMD":"GetIoData","Result":"NoRecord"})");
        QTRY_COMPARE_WITH_TIMEOUT(log.firstAnswers, QList<bool>{true}, 5000);
        QElapsedTimer clock;
        clock.start();
        reader->stop();
        QVERIFY(reader->isFinished());
        QVERIFY(clock.elapsed() < 60000);  // a hang guard, far below the reader's wait
    }

    // A stop while a photo transfer hangs (an FTP server that never greets) ends the transfer
    // at once instead of after the FTP time-outs (5 s to connect).
    void backgroundStopEndsAHangingTransfer() {
        QUdpSocket terminal;
        QVERIFY(terminal.bind(QHostAddress::LocalHost, 0));
        QTcpServer silentFtp;
        QVERIFY(silentFtp.listen(QHostAddress::LocalHost, 0));
        PullEnvironment environment = environmentOf(terminal);
        environment.access.ftpPort = silentFtp.serverPort();
        HookLog log;
        const auto reader = MakeReader(environment, log);
        reader->start();
        QVERIFY(terminal.waitForReadyRead(5000));
        const QNetworkDatagram request = terminal.receiveDatagram();
        Answer(
            terminal, request,
            R"({"CMD":"GetIoData","Result":"OK","CardID":"C0000001","IoDate":"2024-01-31 08:00:00","szTime":"K1","TimesIdx":1,"img1":"/mnt/mmc/DCIM/20240131/a.jpg"})");
        QTRY_COMPARE_WITH_TIMEOUT(log.firstAnswers, QList<bool>{true}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(silentFtp.hasPendingConnections(), 5000);  // the fetch is on
        QElapsedTimer clock;
        clock.start();
        reader->stop();
        QVERIFY(reader->isFinished());
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A silent terminal: the requests go on and it goes offline, the reader keeps running.
    void silentTerminalGoesOfflineAndIsAskedAgain() {
        QUdpSocket terminal;
        QVERIFY(terminal.bind(QHostAddress::LocalHost, 0));
        PullEnvironment environment = environmentOf(terminal);
        HookLog log;
        PullTimings timings;
        timings.nextWaitMs = 40;
        timings.pauseMs = 5;
        const auto reader = MakeReader(environment, log, timings);
        reader->start();
        QVERIFY(terminal.waitForReadyRead(5000));
        const QNetworkDatagram first = terminal.receiveDatagram();
        Answer(terminal, first, R"({"CMD":"GetIoData","Result":"NoRecord"})");
        QTRY_VERIFY_WITH_TIMEOUT(log.seen.contains(false), 10000);
        // The first turn handled the answer; the empty turns 3, 4 and 5 each asked again before
        // the terminal was reported offline.
        int requests = 0;
        while (terminal.hasPendingDatagrams() || terminal.waitForReadyRead(200)) {
            QCOMPARE(terminal.receiveDatagram().data(), PullRequest());
            ++requests;
            if (requests >= 5)
                break;
        }
        QVERIFY(requests >= 3);
        QCOMPARE(log.seen.first(), true);
        QVERIFY(!reader->isFinished());
        reader->stop();
    }

    void backgroundFirstRequestUnansweredEndsTheReader() {
        m_terminal->start(QJsonArray{}, test::kNoPullAnswer);
        if (QTest::currentTestFailed())
            return;
        HookLog log;
        const PullTimings timings = test::ShortFirstWait();
        const auto reader = MakeReader(m_terminal->environment(m_dir), log, timings);
        reader->start();
        QTRY_COMPARE_WITH_TIMEOUT(log.firstAnswers, QList<bool>{false}, 10000);
        QVERIFY(reader->wait(10000));
        QCOMPARE(m_terminal->received(QStringLiteral("GetIoData")).size(), 1);
    }
};

QTEST_MAIN(RecordPullTest)
#include "RecordPullTest.moc"
