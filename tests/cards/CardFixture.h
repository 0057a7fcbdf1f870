#pragma once

// A fresh station database with a card dataset over it. Cards are written and checked with the
// tests' own SQL, so the repository is checked against the engine, not against itself.
#include <QStringList>
#include <QTest>
#include <memory>

#include "cards/CardDataset.h"
#include "cards/CardRepository.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "support/TempDataDir.h"

namespace station::test {

struct CardRow {
    QString cardId;
    QString plateNo;
    bool used = true;
    QString driver;
    QString tel;
    QString groupName;
};

struct CardStation {
    CardStation() {
        database = test::OpenFreshStation(dir.databasePath());
        repository = std::make_unique<cards::CardRepository>(*database);
        dataset = std::make_unique<cards::CardDataset>(*repository);
    }

    void add(const CardRow& row) {
        database->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, "
                                         "Tel, GroupName) VALUES (?, ?, ?, ?, ?, ?)"),
                          {row.cardId, row.plateNo, row.used, row.driver, row.tel, row.groupName});
    }

    void add(const QString& cardId, const QString& plateNo) {
        add(CardRow{cardId, plateNo, true, {}, {}, {}});
    }

    // Cards 00000001… with plates in the opposite order, in one transaction.
    void addMany(int count) {
        db::Transaction transaction(*database);
        db::Statement insert = database->prepare(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) VALUES (?, ?, 1)"));
        for (int i = 1; i <= count; ++i) {
            insert.reset();
            insert.bind(1, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
            insert.bind(2, QStringLiteral("P%1").arg(count - i, 6, 10, QLatin1Char('0')));
            insert.execute();
        }
        transaction.commit();
    }

    qint64 storedCount() {
        return database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toLongLong();
    }

    // The stored value of a column of the card with that number; null QVariant when missing.
    QVariant stored(const QString& cardId, const QString& column) {
        return database->scalar(
            QStringLiteral("SELECT %1 FROM CardInfo WHERE CardID = ?").arg(column), {cardId});
    }

    // Card numbers of the dataset's rows, in row order.
    QStringList cardIds() {
        QStringList ids;
        for (int row = 0; row < dataset->recordCount(); ++row) {
            ids << dataset->record(row).cardId;
        }
        return ids;
    }

    TempDataDir dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<cards::CardRepository> repository;
    std::unique_ptr<cards::CardDataset> dataset;
};

// Three cards whose texts differ in each searchable column.
inline void AddSearchCards(CardStation& station) {
    station.add({QStringLiteral("C100"), QStringLiteral("京A12345"), true, QStringLiteral("张三"),
                 QStringLiteral("13800000001"), QStringLiteral("一组")});
    station.add({QStringLiteral("C200"), QStringLiteral("沪Bxyz9"), false, QStringLiteral("Li Si"),
                 QStringLiteral("13900000002"), QStringLiteral("Alpha")});
    station.add({QStringLiteral("C300"), QStringLiteral("粤C777"), true, QStringLiteral("王五"),
                 QStringLiteral("02055556666"), QStringLiteral("二组")});
}

}  // namespace station::test
