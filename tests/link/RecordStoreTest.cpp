// Storing swipe records: cards added on the way, duplicates filtered, outcomes in the answer.
#include <QTest>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "link/IngestRepository.h"
#include "link/Message.h"
#include "link/RecordStore.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::link;

namespace {

// Builds a STORE message as a terminal sends it, with Src and machine both set to the terminal
// serial, a fixed IoState and a photo path under /mnt/mmc/DCIM. The default serial is the one the
// Config rows below register, so those tests and this helper name the same terminal.
Message Record(const QString& card, const QString& plate, const QString& time,
               const QString& machine = QStringLiteral("A00000000001")) {
    Message m;
    m.set(QStringLiteral("Src"), machine);
    m.set(QStringLiteral("CMD"), QStringLiteral("STORE"));
    m.set(QStringLiteral("machine"), machine);
    m.set(QStringLiteral("CardID"), card);
    m.set(QStringLiteral("PlateNo"), plate);
    m.set(QStringLiteral("IoDate"), time);
    m.set(QStringLiteral("IoState"), QStringLiteral("第1次刷卡"));
    m.set(QStringLiteral("img1"), QStringLiteral("/mnt/mmc/DCIM/20240131/a.jpg"));
    return m;
}

}  // namespace

// Every test runs against a freshly created station database, with one IngestRepository and one
// RecordStore built on it. Each notice text the store hands back is collected in m_notices.
class RecordStoreTest : public QObject {
    Q_OBJECT

private:
    test::TempDataDir m_dir;
    std::unique_ptr<db::Database> m_db;
    // Built on *m_db and handed to the store by reference, so it must outlive m_store and be
    // outlived by m_db.
    std::unique_ptr<IngestRepository> m_repository;
    std::unique_ptr<RecordStore> m_store;
    QStringList m_notices;

    // Returns the first value of the query as text; values bind to the "?" placeholders in order,
    // so the test SQL never quotes data itself.
    QString column(const QString& sql, const QVariantList& values = {}) {
        return m_db->scalar(sql, values).toString();
    }
    // The table name is pasted into the SQL, so only fixed table names are passed here.
    int count(const QString& table) {
        return m_db->scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    }

private slots:
    void init() {
        // Deleting the file first makes OpenFreshStation create a new schema, so rows from an
        // earlier test cannot show up as duplicates or known cards.
        QFile::remove(m_dir.databasePath());
        m_db = test::OpenFreshStation(m_dir.databasePath());
        m_repository = std::make_unique<IngestRepository>(*m_db);
        m_notices.clear();
        // The store's notice callback appends to m_notices, which is cleared just before so each
        // test counts only its own notices.
        m_store = std::make_unique<RecordStore>(*m_repository,
                                                [this](const QString& text) { m_notices << text; });
        // StoredCount is read through the class, not through m_store, so it survives a new store;
        // resetting it lets each test expect counts from 0.
        RecordStore::ResetStoredCount();
    }
    void cleanup() {
        // Reset in the reverse order of creation: the store refers to the repository and the
        // repository to the database.
        m_store.reset();
        m_repository.reset();
        m_db.reset();
    }

    // With no Config row and no CardInfo row, the record is still stored: Addr is 0, AddrName
    // falls back to the serial, the card is created, and PlateNoYun echoes the record's own plate.
    // The answer is addressed back (Dst is the terminal, Src is "MARLO").
    void unknownCardAndTerminalAreStoredWithTheirOwnNames() {
        Message record = Record(QStringLiteral("0001"), QStringLiteral("京A12345"),
                                QStringLiteral("2024-01-31 08:00:00"));
        m_store->StoreRecord(record);
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        QCOMPARE(record.text(QStringLiteral("Info")),
                 QStringLiteral("存储记录成功: 京A12345 2024-01-31 08:00:00 第1次刷卡"));
        QCOMPARE(record.text(QStringLiteral("Dst")), QStringLiteral("A00000000001"));
        QCOMPARE(record.text(QStringLiteral("Src")), QStringLiteral("MARLO"));
        QCOMPARE(record.text(QStringLiteral("PlateNoYun")), QStringLiteral("京A12345"));
        // The unknown card is added, enabled, with the record's plate.
        QCOMPARE(column(QStringLiteral("SELECT PlateNo || '/' || Used FROM CardInfo")),
                 QStringLiteral("京A12345/1"));
        // The photo path loses its terminal prefix: "/mnt/mmc/DCIM/20240131/a.jpg" is stored as
        // "20240131/a.jpg".
        QCOMPARE(column(QStringLiteral("SELECT Addr || '/' || AddrName || '/' || img1 || '/' || "
                                       "IoDate FROM IoData")),
                 QStringLiteral("0/A00000000001/20240131/a.jpg/2024-01-31 08:00:00"));
        QCOMPARE(RecordStore::StoredCount(), 1);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().contains(QStringLiteral("存储记录成功")));
    }

    // A registered terminal supplies Addr 7 and its name, and a known card supplies its own plate
    // "京B00001". That plate goes into IoData and PlateNoYun, while Info still quotes the
    // terminal's plate text. The card count stays 1, so a known card is not added again.
    void registeredTerminalAndKnownCardGiveTheirNames() {
        m_db->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {QStringLiteral("A00000000001"), QStringLiteral("一号门"), 7});
        m_db->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)"),
                      {QStringLiteral("0001"), QStringLiteral("京B00001")});
        Message record = Record(QStringLiteral("0001"), QStringLiteral("终端车号"),
                                QStringLiteral("2024-01-31 08:00:00"));
        m_store->StoreRecord(record);
        QCOMPARE(record.text(QStringLiteral("PlateNoYun")), QStringLiteral("京B00001"));
        QVERIFY(record.text(QStringLiteral("Info")).contains(QStringLiteral("终端车号")));
        QCOMPARE(column(QStringLiteral("SELECT PlateNo || '/' || Addr || '/' || AddrName FROM "
                                       "IoData")),
                 QStringLiteral("京B00001/7/一号门"));
        QCOMPARE(count(QStringLiteral("CardInfo")), 1);
    }

    // A terminal's name may be longer than the record's copy of it: the record is stored and
    // the copy is cut to the column's characters, never inside a character.
    void longTerminalNamesAreCutInTheRecord_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // Each row gives a Config name and what IoData.AddrName must hold: at most 32 characters,
        // counted as whole characters, not UTF-16 units.
        const QString han64 = QString(64, QChar(0x5730));
        // 33 characters, so the last one is cut, whichever character it is.
        const QString han33 = QStringLiteral("二") + QString(32, QChar(0x78C5));
        const QString ascii32 = QString(32, QLatin1Char('n'));
        // A character outside the basic plane is two UTF-16 units but one character.
        const QString wide = QString::fromUcs4(U"\U00020000");
        // Built in one loop because QString::left counts UTF-16 units: left(32) of wide40 would
        // keep only 16 characters, not 32.
        QString wide40;
        QString wide32;
        for (int i = 0; i < 40; ++i) {
            wide40 += wide;
            if (i < 32) {
                wide32 += wide;
            }
        }
        QTest::newRow("64 Chinese") << han64 << han64.left(32);
        QTest::newRow("33 Chinese") << han33 << han33.left(32);
        QTest::newRow("32 exactly") << ascii32 << ascii32;
        QTest::newRow("outside the basic plane") << wide40 << wide32;
        // 31 basic-plane characters plus 2 wide ones make 33 characters (35 units). Cutting at 32
        // characters keeps 31 plus one whole wide character, never half of its surrogate pair.
        QTest::newRow("Chinese then wide")
            << (QString(31, QChar(0x5730)) + wide + wide) << (QString(31, QChar(0x5730)) + wide);
    }
    void longTerminalNamesAreCutInTheRecord() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        m_db->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {QStringLiteral("A00000000001"), name, 3});
        // Config keeps the full name; only the record's copy is cut.
        QCOMPARE(column(QStringLiteral("SELECT Name FROM Config")), name);
        Message record = Record(QStringLiteral("0001"), QStringLiteral("京A12345"),
                                QStringLiteral("2024-01-31 08:00:00"));
        m_store->StoreRecord(record);
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        QCOMPARE(column(QStringLiteral("SELECT AddrName FROM IoData")), stored);
        QCOMPARE(column(QStringLiteral("SELECT Addr || '/' || Machine FROM IoData")),
                 QStringLiteral("3/A00000000001"));
    }

    // The same card at the same second is the same record, whichever terminal sent it.
    void duplicatesAreFiltered() {
        // The duplicate key is the card and the moment, not the text or the terminal: "2024-1-31
        // 8:00:00" is the same moment as "2024-01-31 08:00:00".
        Message first = Record(QStringLiteral("0001"), QStringLiteral("P"),
                               QStringLiteral("2024-01-31 08:00:00"));
        Message again = first;
        Message otherTerminal =
            Record(QStringLiteral("0001"), QStringLiteral("P"),
                   QStringLiteral("2024-01-31 08:00:00"), QStringLiteral("B00000000002"));
        Message sameTimeOtherText = Record(QStringLiteral("0001"), QStringLiteral("P"),
                                           QStringLiteral("2024-1-31 8:00:00"));
        // Stored one by one in this order, so `first` is the one kept and the other three come
        // after it.
        for (Message* m : {&first, &again, &otherTerminal, &sameTimeOtherText}) {
            m_store->StoreRecord(*m);
        }
        QCOMPARE(first.integer(QStringLiteral("Result")), 1);
        for (Message* m : {&again, &otherTerminal, &sameTimeOtherText}) {
            // Duplicates answer Result 2 with an Info naming the card, and are not counted in
            // StoredCount.
            QCOMPARE(m->integer(QStringLiteral("Result")), 2);
            QVERIFY(m->text(QStringLiteral("Info"))
                        .startsWith(QStringLiteral("存储记录重复已过滤:0001 ")));
        }
        QCOMPARE(count(QStringLiteral("IoData")), 1);
        QCOMPARE(RecordStore::StoredCount(), 1);
        QCOMPARE(m_notices.size(), 4);  // refused records are noticed too
    }

    // Whatever refuses a record, the answer says so: "Result" 0 and the reason, never a
    // "Result" or "Info" that the terminal itself sent.
    void refusedRecordsAnswerZeroWithTheReason_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("plate");
        // Rows hold an invalid QVariant to remove IoData's key, a qint64 to send the time as a
        // number, or text to send it as a string.
        QTest::addColumn<QVariant>("time");  // invalid: the key is missing
        // When true, the card is put into CardInfo first, so the record reaches storage with a
        // card the station already knows.
        QTest::addColumn<bool>("knownCard");
        const QString card = QStringLiteral("0001");
        const QString plate = QStringLiteral("京A12345");
        const QVariant time = QStringLiteral("2024-01-31 08:00:00");
        QTest::newRow("time is text the engine cannot read")
            << card << plate << QVariant(QStringLiteral("garbage")) << false;
        QTest::newRow("time without separators")
            << card << plate << QVariant(QStringLiteral("20261202080002")) << true;
        QTest::newRow("time is a number")
            << card << plate << QVariant(qint64(20261202080002)) << false;
        QTest::newRow("time is missing") << card << plate << QVariant() << true;
        // A card of 9 characters and an unknown card with a 17-character plate are both refused by
        // the database, not by the time check.
        QTest::newRow("card number of 9 characters")
            << QStringLiteral("123456789") << plate << time << false;
        QTest::newRow("unknown card with a 17-character plate")
            << card << QStringLiteral("京A123456789012345") << time << false;
        // A swipe with no card number is nobody's trip.
        QTest::newRow("card number empty") << QString() << plate << time << false;
        // Cards that are blank only in appearance (spaces, a NUL, a zero-width space) are refused
        // like an empty one.
        QTest::newRow("card number blank") << QStringLiteral("  ") << plate << time << false;
        QTest::newRow("card number a NUL") << QString(QChar(0)) << plate << time << false;
        QTest::newRow("card number a zero-width space")
            << QString(QChar(0x200b)) << plate << time << false;
    }
    void refusedRecordsAnswerZeroWithTheReason() {
        QFETCH(QString, card);
        QFETCH(QString, plate);
        QFETCH(QVariant, time);
        QFETCH(bool, knownCard);
        if (knownCard) {
            m_db->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)"),
                          {card, plate});
        }
        // Starts with an empty IoDate and then replaces or removes it according to the kind of
        // time in the row.
        Message record = Record(card, plate, QString());
        if (!time.isValid()) {
            record.remove(QStringLiteral("IoDate"));
        } else if (time.typeId() == QMetaType::LongLong) {
            record.set(QStringLiteral("IoDate"), time.toLongLong());
        } else {
            record.set(QStringLiteral("IoDate"), time.toString());
        }
        // What a terminal might carry in already.
        record.set(QStringLiteral("Result"), qint64(1));
        record.set(QStringLiteral("Info"), QStringLiteral("终端自带"));
        m_store->StoreRecord(record);

        QVERIFY(record.contains(QStringLiteral("Result")));
        // Compared as text, so "0" must hold however the store writes the value.
        QCOMPARE(record.text(QStringLiteral("Result")), QStringLiteral("0"));
        // The expected Info is "存储记录出错: <card> <IoDate as the record now reads> " followed by a
        // reason that is not blank.
        const QString prefix = QStringLiteral("存储记录出错: ") + card + QLatin1Char(' ') +
                               record.text(QStringLiteral("IoDate")) + QLatin1Char(' ');
        const QString info = record.text(QStringLiteral("Info"));
        QVERIFY2(info.startsWith(prefix) && !info.mid(prefix.size()).trimmed().isEmpty(),
                 qPrintable(info));
        QCOMPARE(record.text(QStringLiteral("Src")), QStringLiteral("MARLO"));
        QCOMPARE(count(QStringLiteral("IoData")), 0);
        // char(0) is NUL and char(8203) is the zero-width space, so this finds any card row that
        // is blank after trimming those and spaces.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM CardInfo WHERE "
                                             "trim(CardID, ' ' || char(0) || char(8203)) = ''"))
                     .toInt(),
                 0);
        QCOMPARE(RecordStore::StoredCount(), 0);
        QCOMPARE(m_notices.size(), 1);
        // The single notice is the whole answer, the same text as the record after storing.
        QCOMPARE(m_notices.first(), record.toText());
    }

    // A stored record answers its own outcome even when the terminal sent one.
    void storedRecordReplacesAnOutcomeTheTerminalSent() {
        Message record = Record(QStringLiteral("0001"), QStringLiteral("P"),
                                QStringLiteral("2024-01-31 08:00:00"));
        // Result 0 and a foreign Info are planted, and the store replaces both with its success
        // answer.
        record.set(QStringLiteral("Result"), qint64(0));
        record.set(QStringLiteral("Info"), QStringLiteral("终端自带"));
        m_store->StoreRecord(record);
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        QVERIFY(record.text(QStringLiteral("Info")).startsWith(QStringLiteral("存储记录成功: ")));
    }

    void quotesAreStoredUnchanged() {
        // Single and double quotes in card and plate reach IoData unchanged; the lookup binds the
        // card as a value.
        Message record = Record(QStringLiteral("0'1"), QStringLiteral("京A'1\"2"),
                                QStringLiteral("2024-01-31 08:00:00"));
        m_store->StoreRecord(record);
        QCOMPARE(record.integer(QStringLiteral("Result")), 1);
        QCOMPARE(column(QStringLiteral("SELECT PlateNo FROM IoData WHERE CardID = ?"),
                        {QStringLiteral("0'1")}),
                 QStringLiteral("京A'1\"2"));
    }

    // Records that arrive together share one commit; a duplicate inside the batch is found.
    void batchStoresAndFiltersWithinItself() {
        Message a = Record(QStringLiteral("0001"), QStringLiteral("P"),
                           QStringLiteral("2024-01-31 08:00:00"));
        Message b = Record(QStringLiteral("0002"), QStringLiteral("Q"),
                           QStringLiteral("2024-01-31 08:00:00"));
        Message aAgain = a;
        // StoreRecords writes each outcome into the message behind its pointer. aAgain is
        // recognised as a duplicate of a, although a is not yet committed when aAgain is checked.
        m_store->StoreRecords({&a, &b, &aAgain});
        QCOMPARE(a.integer(QStringLiteral("Result")), 1);
        QCOMPARE(b.integer(QStringLiteral("Result")), 1);
        QCOMPARE(aAgain.integer(QStringLiteral("Result")), 2);
        QCOMPARE(count(QStringLiteral("IoData")), 2);
        QCOMPARE(RecordStore::StoredCount(), 2);
    }

    // When the batch cannot be committed, no answer may claim the record is kept.
    void failedCommitAnswersEveryRecordAsNotStored() {
        // A second connection takes the write lock with BEGIN IMMEDIATE, so m_db cannot commit the
        // batch.
        auto reader = db::Database::Open(m_dir.databasePath(), QString(), db::OpenMode::Shared);
        reader->execute(QStringLiteral("BEGIN IMMEDIATE"));  // holds the write lock
        // A 50 ms busy timeout makes the commit fail quickly instead of waiting on the lock.
        db::Statement busy = m_db->prepare(QStringLiteral("PRAGMA busy_timeout = 50"));
        busy.step();
        Message a = Record(QStringLiteral("0001"), QStringLiteral("P"),
                           QStringLiteral("2024-01-31 08:00:00"));
        m_store->StoreRecords({&a});
        // The answer turns to 0 and an error once the commit fails, even though the insert itself
        // went through inside the transaction.
        QCOMPARE(a.integer(QStringLiteral("Result")), 0);
        QVERIFY(a.text(QStringLiteral("Info")).startsWith(QStringLiteral("存储记录出错: 0001 ")));
        QCOMPARE(a.text(QStringLiteral("Src")), QStringLiteral("MARLO"));
        reader->execute(QStringLiteral("ROLLBACK"));
        // After the lock is released nothing is in IoData and StoredCount stayed 0, so the count
        // only rises on a commit that succeeds.
        QCOMPARE(count(QStringLiteral("IoData")), 0);
        QCOMPARE(RecordStore::StoredCount(), 0);
    }

    // A caller's own statement commits with the batch, sees the outcomes, and takes the whole
    // batch down when it fails.
    void statementBeforeCommitSharesTheTransaction() {
        // The Config row gives moveLastRead a terminal whose lstTime it can move.
        m_db->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {QStringLiteral("A00000000001"), QStringLiteral("一号门"), 7});
        Message a = Record(QStringLiteral("0001"), QStringLiteral("P"),
                           QStringLiteral("2024-01-31 08:00:00"));
        Message b = Record(QStringLiteral("0002"), QStringLiteral("P"),
                           QStringLiteral("2024-01-31 08:00:05"));
        QList<qint64> seen;
        // The callback runs inside the open transaction after the outcomes are set, which is why
        // seen is {1, 1} and moveLastRead's change commits with the records.
        QString error = m_store->StoreRecords({&a, &b}, [&] {
            seen << a.integer(QStringLiteral("Result")) << b.integer(QStringLiteral("Result"));
            QVERIFY(m_db->inTransaction());
            QCOMPARE(m_repository->moveLastRead(QStringLiteral("A00000000001"),
                                                b.text(QStringLiteral("IoDate"))),
                     1);
        });
        QCOMPARE(error, QString());
        QCOMPARE(seen, (QList<qint64>{1, 1}));
        QCOMPARE(column(QStringLiteral("SELECT lstTime FROM Config")),
                 QStringLiteral("2024-01-31 08:00:05"));
        QCOMPARE(count(QStringLiteral("IoData")), 2);

        Message c = Record(QStringLiteral("0003"), QStringLiteral("P"),
                           QStringLiteral("2024-01-31 09:00:00"));
        // Here the callback moves lstTime and then throws. StoreRecords returns the thrown
        // message, answers c with 0, and rolls back both the record and lstTime, leaving no
        // transaction open.
        error = m_store->StoreRecords({&c}, [&] {
            m_repository->moveLastRead(QStringLiteral("A00000000001"),
                                       c.text(QStringLiteral("IoDate")));
            throw db::DbError(QStringLiteral("磁盘已满"));
        });
        QCOMPARE(error, QStringLiteral("磁盘已满"));
        QCOMPARE(c.integer(QStringLiteral("Result")), 0);
        QCOMPARE(count(QStringLiteral("IoData")), 2);
        QCOMPARE(column(QStringLiteral("SELECT lstTime FROM Config")),
                 QStringLiteral("2024-01-31 08:00:05"));
        QCOMPARE(RecordStore::StoredCount(), 2);
        QVERIFY(!m_db->inTransaction());
    }
};

// The store needs no GUI, so the test runs with a core application only.
QTEST_GUILESS_MAIN(RecordStoreTest)
#include "RecordStoreTest.moc"
