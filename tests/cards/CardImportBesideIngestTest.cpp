// A long card import beside record ingest on another connection and thread, as a station runs
// them: every record a terminal sends while the import runs is stored, none is refused with
// "database is locked".
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

#include "cards/CardImport.h"
#include "db/Database.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/RecordStore.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// Enough lines that the import runs for seconds.
constexpr int kImportedCards = 100000;
// The record store's connection gives up after this wait for the write lock: far longer than
// one batch of the import may hold it, far shorter than the import runs.
constexpr int kIngestBusyTimeoutMs = 2000;

QString WriteCommandFile(const QString& path, int cards) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QString();
    }
    for (int i = 0; i < cards; ++i) {
        file.write(QStringLiteral("{\"Src\":\"WinApp\",\"Dst\":\"everyone\",\"CMD\":\"AddCard\","
                                  "\"CardID\":\"%1\",\"PlateNo\":\"P%1\",\"Used\":1}\r\n")
                       .arg(i, 8, 10, QLatin1Char('0'))
                       .toLatin1());
    }
    return file.error() == QFileDevice::NoError ? path : QString();
}

link::Message SwipeRecord(int i) {
    link::Message record;
    record.set(QStringLiteral("Src"), QStringLiteral("SIM000000009"));
    record.set(QStringLiteral("Dst"), QStringLiteral("MARLO"));
    record.set(QStringLiteral("CMD"), QStringLiteral("STORE"));
    record.set(QStringLiteral("machine"), QStringLiteral("SIM000000009"));
    record.set(QStringLiteral("CardID"), QStringLiteral("LAT%1").arg(i, 5, 10, QLatin1Char('0')));
    record.set(QStringLiteral("PlateNo"), QStringLiteral("鲁L%1").arg(i, 5, 10, QLatin1Char('0')));
    record.set(QStringLiteral("IoDate"), QStringLiteral("2026-11-01 00:%1:%2")
                                             .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                             .arg(i % 60, 2, 10, QLatin1Char('0')));
    record.set(QStringLiteral("IoState"), QStringLiteral("第1次刷卡"));
    record.set(QStringLiteral("img1"), QString());
    return record;
}

}  // namespace

class CardImportBesideIngestTest : public QObject {
    Q_OBJECT

private slots:
    // A terminal stores one record after another through the record store's own connection
    // while the window imports a large command file through its connection.
    void recordsStoredDuringImport() {
        test::TempDataDir dir;
        auto importDb = test::OpenFreshStation(dir.databasePath());
        const QString path =
            WriteCommandFile(dir.filePath(QStringLiteral("big.cmd")), kImportedCards);
        QVERIFY(!path.isEmpty());

        std::atomic<bool> importRunning{false};
        std::atomic<bool> importEnded{false};
        std::atomic<int> stored{0};
        std::atomic<int> storedDuringImport{0};
        std::atomic<qint64> longestStoreMs{0};
        QStringList refusals;  // written by the ingest thread, read after join
        QString openError;
        std::thread ingest([&] {
            try {
                auto database =
                    db::Database::Open(dir.databasePath(), QString(), db::OpenMode::Shared);
                database->setBusyTimeout(kIngestBusyTimeoutMs);
                link::IngestRepository repository(*database);
                link::RecordStore store(repository, [](const QString&) {});
                for (int i = 0; !importEnded; ++i) {
                    const bool during = importRunning;
                    link::Message record = SwipeRecord(i);
                    QElapsedTimer storing;
                    storing.start();
                    store.StoreRecord(record);
                    longestStoreMs = std::max(longestStoreMs.load(), storing.elapsed());
                    if (record.integer(QStringLiteral("Result")) == 1) {
                        ++stored;
                        storedDuringImport += during && importRunning ? 1 : 0;
                    } else {
                        refusals << record.text(QStringLiteral("Info"));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } catch (const std::exception& e) {
                openError = QString::fromLocal8Bit(e.what());
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return stored > 0 || !openError.isEmpty(); }, 10000));

        importRunning = true;
        const cards::CardImportOutcome outcome = cards::ImportCards(*importDb, path);
        importRunning = false;
        importEnded = true;
        ingest.join();

        qInfo("%d records stored, %d during the import; longest store %lld ms", stored.load(),
              storedDuringImport.load(), longestStoreMs.load());
        QVERIFY2(openError.isEmpty(), qPrintable(openError));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.added, kImportedCards);
        QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(QLatin1Char('\n'))));
        // The records really overlapped the import.
        QVERIFY2(storedDuringImport >= 2, qPrintable(QString::number(storedDuringImport)));
        QCOMPARE(importDb->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(),
                 stored.load());
        QCOMPARE(importDb->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(),
                 kImportedCards + stored.load());
    }
};

QTEST_GUILESS_MAIN(CardImportBesideIngestTest)
#include "CardImportBesideIngestTest.moc"
