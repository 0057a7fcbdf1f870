// The record store's statements: the running number a stored record gets.
#include <QTest>

#include "db/Database.h"
#include "link/IngestRepository.h"
#include "support/TempDataDir.h"

using namespace station;

class IngestRepositoryTest : public QObject {
    Q_OBJECT

private slots:
    // A record gets the next number of the table's sequence, also after the highest record (or
    // every record) was deleted, and also after rows numbered by the engine's own rule.
    void recordNumbersAreNeverReused() {
        test::TempDataDir dir;
        auto database = test::OpenFreshStation(dir.databasePath());
        link::IngestRepository repository(*database);
        const auto store = [&repository](const QString& card) {
            return repository.insertRecord(
                card, QStringLiteral("京A12345"), QStringLiteral("2024-05-01 07:00:00"),
                QStringLiteral("1"), 1, QStringLiteral("东区1号"), QStringLiteral("M1"), QString());
        };
        const auto idOf = [&database](const QString& card) {
            return database
                ->scalar(QStringLiteral("SELECT ID FROM IoData WHERE CardID = ?"), {card})
                .toInt();
        };
        QCOMPARE(store(QStringLiteral("A")), 1);
        QCOMPARE(store(QStringLiteral("B")), 1);
        QCOMPARE(idOf(QStringLiteral("B")), 2);
        database->execute(QStringLiteral("DELETE FROM IoData WHERE CardID = 'B'"));
        store(QStringLiteral("C"));
        QCOMPARE(idOf(QStringLiteral("C")), 3);
        database->execute(QStringLiteral("DELETE FROM IoData"));
        store(QStringLiteral("D"));
        QCOMPARE(idOf(QStringLiteral("D")), 4);
        // A row numbered by the table itself, then deleted, is not numbered again either.
        database->execute(QStringLiteral("INSERT INTO IoData (CardID) VALUES ('E')"));
        QCOMPARE(idOf(QStringLiteral("E")), 5);
        database->execute(QStringLiteral("DELETE FROM IoData WHERE CardID = 'E'"));
        store(QStringLiteral("F"));
        QCOMPARE(idOf(QStringLiteral("F")), 6);
    }
};

QTEST_GUILESS_MAIN(IngestRepositoryTest)
#include "IngestRepositoryTest.moc"
