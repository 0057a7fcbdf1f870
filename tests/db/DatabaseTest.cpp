// The engine layer: opening, exclusive use, bound values, typed reads and the SQL functions.
#include <QDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <thread>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "db/StationSchema.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::db;

class DatabaseTest : public QObject {
    Q_OBJECT

private:
    // Each test gets its own temporary folder, so the station file made here starts empty of rows
    // and untouched by any other test.
    std::unique_ptr<Database> freshStation(const test::TempDataDir& dir) {
        return test::OpenFreshStation(dir.databasePath());
    }

private slots:
    void createRefusesExistingFileAndOpenNeedsOne() {
        test::TempDataDir dir;
        // The first CreateFile makes the file; a second one on the same path must throw rather
        // than overwrite it.
        Database::CreateFile(dir.databasePath());
        QVERIFY_THROWS_EXCEPTION(DbError, Database::CreateFile(dir.databasePath()));
        // Open does not create a missing file: a path with nothing at it throws DbError, even in
        // shared mode.
        QVERIFY_THROWS_EXCEPTION(DbError, Database::Open(dir.filePath(QStringLiteral("missing.db")),
                                                         QString(), OpenMode::Shared));
    }

    void notADatabaseGivesEngineText() {
        test::TempDataDir dir;
        QFile junk(dir.databasePath());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of one letter carry no valid SQLite header, so the open fails and the
        // engine's own wording reaches DbError::text().
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        try {
            Database::Open(dir.databasePath(), QString(), OpenMode::Shared);
            QFAIL("a file that is not a database opened");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(QStringLiteral("not a database")),
                     qPrintable(error.text()));
        }
    }

    void exclusiveOpenKeepsOthersOut() {
        test::TempDataDir dir;
        Database::CreateFile(dir.databasePath());
        // The exclusive connection lives in main until the reset below; while it does, a second
        // exclusive open and Probe must both fail.
        auto main = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
        try {
            Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
            QFAIL("second exclusive open succeeded");
        } catch (const DbError& error) {
            // The refusal names the file's path, so the message tells which database is taken.
            QVERIFY(error.text().contains(dir.databasePath()));
        }
        QVERIFY_THROWS_EXCEPTION(DbError, Database::Probe(dir.databasePath(), QString()));
        // Dropping the first connection releases its hold; from here Probe and a fresh exclusive
        // open both succeed.
        main.reset();
        Database::Probe(dir.databasePath(), QString());  // free again
        QVERIFY(Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive) != nullptr);
    }

    // Another program's file is only read: no lock file, no journal, no write.
    void foreignFileIsOpenedReadOnly() {
        test::TempDataDir dir;
        const QString foreign = dir.filePath(QStringLiteral("Brumo.db"));
        bool ok = false;
        // The sqlite3 tool writes this file, so it is plain SQLite made without this code; ok
        // reports whether the tool succeeded.
        test::RunSqlite3(
            foreign, QStringLiteral("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x')"), &ok);
        QVERIFY(ok);
        // The folder's file names are taken now and compared after the failed write, to show that
        // no lock file or journal was left beside the file.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);

        // ReadOnlyForeign still answers queries, but any write must fail with the engine's
        // read-only error.
        auto reader = Database::Open(foreign, QString(), OpenMode::ReadOnlyForeign);
        QCOMPARE(reader->scalar(QStringLiteral("SELECT a FROM t")).toString(), QStringLiteral("x"));
        try {
            reader->execute(QStringLiteral("INSERT INTO t VALUES ('y')"));
            QFAIL("a write to a foreign file succeeded");
        } catch (const DbError& error) {
            QVERIFY2(error.text().contains(QStringLiteral("readonly")), qPrintable(error.text()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        reader.reset();
        // After the connection closes, the tool still counts one row, so the refused insert left
        // nothing in the file.
        QCOMPARE(test::RunSqlite3(foreign, QStringLiteral("SELECT count(*) FROM t")),
                 QStringLiteral("1"));
        // A password is not accepted in this mode: opening a foreign file with a key throws.
        QVERIFY_THROWS_EXCEPTION(
            DbError, Database::Open(foreign, QStringLiteral("key"), OpenMode::ReadOnlyForeign));
    }

    void boundValuesAreStoredUnchanged() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // The quote, semicolon, comment marker and double quote would break the statement if
        // spliced into SQL text; bound as a parameter, they must come back character for
        // character.
        const QString plate = QStringLiteral("京A'; DROP--\"");
        database->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used) "
                                         "VALUES (?, ?, ?)"),
                          {QStringLiteral("0001"), plate, true});
        // The insert named neither ID nor Driver, so the only row gets ID 1 and Driver stays NULL.
        Statement row = database->prepare(
            QStringLiteral("SELECT ID, CardID, PlateNo, Used, Driver FROM CardInfo"));
        QVERIFY(row.step());
        QCOMPARE(row.text(QStringLiteral("PlateNo")), plate);
        QCOMPARE(row.integer(QStringLiteral("ID")), 1);
        QCOMPARE(row.boolean(QStringLiteral("used")), true);  // names without regard to case
        QVERIFY(row.isNull(QStringLiteral("Driver")));
        // An unknown column name gives -1 from columnIndex, while the typed readers throw DbError
        // for it.
        QCOMPARE(row.columnIndex(QStringLiteral("Nope")), -1);
        QVERIFY_THROWS_EXCEPTION(DbError, row.text(QStringLiteral("Nope")));
        // Only one row was inserted, so a second step reports the end.
        QVERIFY(!row.step());
    }

    void dateTimesRoundTripAsCanonicalText() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // 23:59:59 on the last day of a month shows that no field rolls over on the way to text
        // and back.
        const QDateTime when = WallClock(QDate(2024, 1, 31), QTime(23, 59, 59));
        database->execute(QStringLiteral("INSERT INTO IoData (CardID, IoDate) VALUES (?, ?)"),
                          {QStringLiteral("1"), when});
        // Read as plain text, the stored value is the fixed yyyy-MM-dd HH:mm:ss form with
        // zero-padded fields.
        QCOMPARE(database->scalar(QStringLiteral("SELECT IoDate FROM IoData")).toString(),
                 QStringLiteral("2024-01-31 23:59:59"));
        Statement row = database->prepare(QStringLiteral("SELECT IoDate FROM IoData"));
        QVERIFY(row.step());
        // dateTime() parses that text back into a value equal to the one bound.
        QCOMPARE(row.dateTime(0), when);
    }

    // Which texts the repositories store as NULL: a cleared field (empty) or only a missing one.
    void textsBoundAsNull_data() {
        QTest::addColumn<QVariant>("bound");
        QTest::addColumn<QString>("stored");
        // TextOrNull turns both an empty and a null QString into NULL; only real text is stored as
        // text.
        QTest::newRow("TextOrNull empty") << TextOrNull(QStringLiteral("")) << "null";
        QTest::newRow("TextOrNull missing") << TextOrNull(QString()) << "null";
        QTest::newRow("TextOrNull text") << TextOrNull(QStringLiteral("京A")) << "text";
        // NullTextAsNull keeps an empty string as text and stores NULL only for a null QString.
        QTest::newRow("NullTextAsNull empty") << NullTextAsNull(QStringLiteral("")) << "text";
        QTest::newRow("NullTextAsNull missing") << NullTextAsNull(QString()) << "null";
        QTest::newRow("NullTextAsNull text") << NullTextAsNull(QStringLiteral("京A")) << "text";
    }
    void textsBoundAsNull() {
        QFETCH(QVariant, bound);
        QFETCH(QString, stored);
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // typeof() tells SQL NULL apart from empty text, which reading the value back as a
        // QVariant could blur.
        database->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)"),
                          {QStringLiteral("0001"), bound});
        QCOMPARE(
            database->scalar(QStringLiteral("SELECT typeof(PlateNo) FROM CardInfo")).toString(),
            stored);
    }

    // A date-time that is no time is stored as no value, never as an empty text.
    void invalidDateTimeIsBoundAsNull() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // An empty date-time, an empty date, and 30 February, which is no valid date, so the
        // QDateTime built from it is invalid too.
        const QVariantList values{QVariant(QDateTime()), QVariant(QDate()),
                                  QVariant(QDateTime(QDate(2024, 2, 30), QTime(8, 0)))};
        for (const QVariant& value : values) {
            database->execute(QStringLiteral("INSERT INTO IoData (CardID, IoDate) VALUES (?, ?)"),
                              {QString::number(values.indexOf(value)), value});
        }
        // Every inserted row must hold NULL in IoDate, so the count equals values.size(), which is
        // 3.
        QCOMPARE(database
                     ->scalar(QStringLiteral("SELECT count(*) FROM IoData WHERE IoDate IS "
                                             "NULL"))
                     .toInt(),
                 values.size());
    }

    // What the engine refuses, checked through our connection and through the sqlite3 tool.
    void declaredSizesAndDateTimeTextAreEnforced_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("accepted");
        // PlateNo takes 16 characters but not 17, so its declared size is a hard limit.
        QTest::newRow("plate of 16") << "INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                                        "('A1', '1234567890123456')"
                                     << true;
        QTest::newRow("plate of 17") << "INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                                        "('A1', '12345678901234567')"
                                     << false;
        // Sixteen Chinese characters are 48 bytes in UTF-8 yet pass, so the limit counts
        // characters, not bytes.
        QTest::newRow("16 Chinese characters") << "INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                                                  "('A1', '一二三四五六七八九十一二三四五六')"
                                               << true;
        // A nine-character card number exceeds CardID's declared size and is refused.
        QTest::newRow("card number of 9")
            << "INSERT INTO CardInfo (CardID) VALUES ('123456789')" << false;
        QTest::newRow("canonical date-time")
            << "INSERT INTO IoData (IoDate) VALUES ('2024-01-31 23:59:59')" << true;
        QTest::newRow("no date-time") << "INSERT INTO IoData (IoDate) VALUES (NULL)" << true;
        // An empty text is refused in a date-time column; only NULL stands for no value.
        QTest::newRow("empty text") << "INSERT INTO IoData (IoDate) VALUES ('')" << false;
        // The same date-time rule holds in Config's lstTime column, not only in IoData.
        QTest::newRow("empty lstTime") << "INSERT INTO Config (lstTime) VALUES ('')" << false;
        // Only the zero-padded form passes: a one-digit month, a date without a time and an
        // impossible day are all refused.
        QTest::newRow("one-digit month") << "INSERT INTO IoData (IoDate) VALUES ('2024-1-31 "
                                            "23:59:59')"
                                         << false;
        QTest::newRow("date alone") << "INSERT INTO IoData (IoDate) VALUES ('2024-01-31')" << false;
        QTest::newRow("30 February") << "INSERT INTO IoData (IoDate) VALUES ('2024-02-30 "
                                        "00:00:00')"
                                     << false;
        QTest::newRow("words") << "INSERT INTO IoData (IoDate) VALUES ('yesterday')" << false;
        // A number in a date-time column is refused as well; only canonical text or NULL goes in.
        QTest::newRow("a number") << "INSERT INTO IoData (IoDate) VALUES (45000)" << false;
        // A card row may not leave out CardID.
        QTest::newRow("card without number")
            << "INSERT INTO CardInfo (PlateNo) VALUES ('x')" << false;
    }
    void declaredSizesAndDateTimeTextAreEnforced() {
        QFETCH(QString, sql);
        QFETCH(bool, accepted);
        test::TempDataDir dir;
        {
            // The connection closes at the end of this block, before the sqlite3 tool runs the
            // same SQL on the file.
            auto database = freshStation(dir);
            bool ours = true;
            try {
                database->execute(sql);
            } catch (const DbError&) {
                ours = false;
            }
            QCOMPARE(ours, accepted);
            // Emptying both tables means the tool's run of the insert meets no earlier row;
            // otherwise the 'A1' card stored just above would make the tool refuse it as a
            // duplicate, and the two results would differ for the wrong reason.
            database->execute(QStringLiteral("DELETE FROM CardInfo"));
            database->execute(QStringLiteral("DELETE FROM IoData"));
        }
        bool theirs = false;
        // The tool's output is shown on failure, since it carries the engine's message for a
        // refused row.
        const QString output = test::RunSqlite3(dir.databasePath(), sql, &theirs);
        QVERIFY2(theirs == accepted, qPrintable(output));
    }

    void duplicateCardNumberIsRefused() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        const QString insert =
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)");
        database->execute(insert, {QStringLiteral("0001"), QStringLiteral("A")});
        try {
            // The second insert reuses card number 0001, so the unique CardID rule must throw.
            database->execute(insert, {QStringLiteral("0001"), QStringLiteral("B")});
            QFAIL("duplicate card number stored");
        } catch (const DbError& error) {
            QVERIFY(!error.text().isEmpty());
        }
        // Text keys and comparisons ignore ASCII letter case, as card readers differ in it.
        database->execute(insert, {QStringLiteral("00AB"), QStringLiteral("D")});
        // 00ab differs from the stored 00AB only in letter case, so it counts as the same key and
        // is refused.
        QVERIFY_THROWS_EXCEPTION(
            DbError, database->execute(insert, {QStringLiteral("00ab"), QStringLiteral("C")}));
        // The lookup with lower-case 00ab finds the row stored as 00AB, whose plate is D.
        QCOMPARE(database
                     ->scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"),
                              {QStringLiteral("00ab")})
                     .toString(),
                 QStringLiteral("D"));
        // Only 0001 and 00AB were stored; both refused inserts left nothing behind.
        QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 2);
    }

    // Running numbers are given by the engine, in arrival order, and never reused for an
    // earlier row's number while that row exists.
    void countersAreAssignedInArrivalOrder() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // Keys arrive as C, A, B, which is not sorted order, so an ID order that matches it shows
        // that IDs follow arrival.
        for (const char* card : {"C", "A", "B"}) {
            database->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES (?)"),
                              {QString::fromLatin1(card)});
            database->execute(QStringLiteral("INSERT INTO IoData (CardID) VALUES (?)"),
                              {QString::fromLatin1(card)});
            database->execute(QStringLiteral("INSERT INTO Config (Machine) VALUES (?)"),
                              {QString::fromLatin1(card)});
        }
        for (const char* table : {"CardInfo", "IoData", "Config"}) {
            // Config has no CardID column, so for it the query swaps in Machine: 'SELECT CardID
            // FROM Config ORDER BY ID' becomes 'SELECT Machine FROM Config ORDER BY ID'.
            Statement rows = database->prepare(QStringLiteral("SELECT CardID FROM %1 ORDER BY ID")
                                                   .arg(QString::fromLatin1(table))
                                                   .replace(QStringLiteral("CardID FROM Config"),
                                                            QStringLiteral("Machine FROM Config")));
            QStringList order;
            while (rows.step()) {
                order << rows.text(0);
            }
            QCOMPARE(order, QStringList({"C", "A", "B"}));
        }
        // C, A and B hold IDs 1, 2 and 3; deleting A frees ID 2, yet D must get 4, the next after
        // the highest ever given.
        database->execute(QStringLiteral("DELETE FROM CardInfo WHERE CardID = 'A'"));
        database->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('D')"));
        QCOMPARE(
            database->scalar(QStringLiteral("SELECT ID FROM CardInfo WHERE CardID = 'D'")).toInt(),
            4);
        // The sqlite3 tool gets numbers from the same engine rules.
        bool ok = false;
        // IoData still holds C, A and B at IDs 1 to 3, so the tool's insert of E gets 4.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO IoData (CardID) VALUES ('E')"), &ok);
        QVERIFY(ok);
        QCOMPARE(test::RunSqlite3(dir.databasePath(),
                                  QStringLiteral("SELECT ID FROM IoData WHERE CardID = 'E'")),
                 QStringLiteral("4"));
    }

    // A deleted record's running number never comes back: not for the highest row, not when
    // the table is emptied, not through the sqlite3 tool, a reopen or a password change.
    void runningNumbersAreNeverReused_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("keyColumn");
        QTest::newRow("CardInfo") << "CardInfo"
                                  << "CardID";
        QTest::newRow("IoData") << "IoData"
                                << "CardID";
        QTest::newRow("Config") << "Config"
                                << "Machine";
    }
    void runningNumbersAreNeverReused() {
        QFETCH(QString, table);
        QFETCH(QString, keyColumn);
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // Both statements take the table and key column from the data row, for example 'INSERT
        // INTO Config (Machine) VALUES (?)'.
        const QString insert =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, keyColumn);
        const QString idOf = QStringLiteral("SELECT ID FROM %1 WHERE %2 = ?").arg(table, keyColumn);
        for (const char* key : {"A", "B", "C"}) {
            database->execute(insert, {QString::fromLatin1(key)});
        }
        // A, B and C get IDs 1 to 3; deleting the highest, C, must not free 3, so D gets 4.
        database->execute(QStringLiteral("DELETE FROM %1 WHERE %2 = 'C'").arg(table, keyColumn));
        database->execute(insert, {QStringLiteral("D")});
        QCOMPARE(database->scalar(idOf, {QStringLiteral("D")}).toInt(), 4);
        // Emptying the table still keeps the counter, so E gets 5.
        database->execute(QStringLiteral("DELETE FROM %1").arg(table));
        database->execute(insert, {QStringLiteral("E")});
        QCOMPARE(database->scalar(idOf, {QStringLiteral("E")}).toInt(), 5);
        // The table is emptied again and the connection closed, so the tool below works on the
        // file alone.
        database->execute(QStringLiteral("DELETE FROM %1").arg(table));
        database.reset();

        bool ok = false;
        // Through the tool, F goes on with 6, so the counter lives in the file rather than in this
        // connection.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO %1 (%2) VALUES ('F')").arg(table, keyColumn),
                         &ok);
        QVERIFY(ok);
        QCOMPARE(test::RunSqlite3(
                     dir.databasePath(),
                     QStringLiteral("SELECT ID FROM %1 WHERE %2 = 'F'").arg(table, keyColumn)),
                 QStringLiteral("6"));
        test::RunSqlite3(dir.databasePath(), QStringLiteral("DELETE FROM %1").arg(table), &ok);
        QVERIFY(ok);

        // The file is reopened exclusively, its password is changed, and it is reopened with the
        // new one; G must then get 7, so the counter survives the change.
        database = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
        database->changePassword(QStringLiteral("geheim"));
        database.reset();
        database =
            Database::Open(dir.databasePath(), QStringLiteral("geheim"), OpenMode::Exclusive);
        database->execute(insert, {QStringLiteral("G")});
        QCOMPARE(database->scalar(idOf, {QStringLiteral("G")}).toInt(), 7);
    }

    void tablesAndColumnsAreListed() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // Only the three station tables are listed, in this order; tables the engine keeps for
        // itself are left out.
        QCOMPARE(database->userTables(), QStringList({"CardInfo", "Config", "IoData"}));
        // findTable matches names without regard to case and returns the stored spelling: IoData
        // for ioDATA.
        QCOMPARE(database->findTable(QStringLiteral("ioDATA")).value_or(QString()),
                 QStringLiteral("IoData"));
        // A name that matches no table gives an empty optional, not an exception.
        QVERIFY(!database->findTable(QStringLiteral("temp")).has_value());
        const QList<ColumnInfo> columns = database->columns(QStringLiteral("Config"));
        // Config has 16 columns; the checks below pick positions 0, 2, 3, 10 and 13 by their order
        // in the table.
        QCOMPARE(columns.size(), 16);
        QCOMPARE(columns[0].type, FieldType::AutoInc);
        QVERIFY(columns[0].primaryKey);
        QCOMPARE(columns[2].name, QStringLiteral("Name"));
        QCOMPARE(columns[2].type, FieldType::Text);
        QCOMPARE(columns[2].size, 64);
        QCOMPARE(columns[3].type, FieldType::Integer32);
        QCOMPARE(columns[10].type, FieldType::DateTime);
        QCOMPARE(columns[13].type, FieldType::Boolean);
    }

    void sqlFunctions_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("expected");
        // CDate turns date text into the canonical form; canonical input comes back unchanged.
        QTest::newRow("CDate canonical") << "SELECT CDate('2024-01-31 08:05:09')"
                                         << QVariant(QStringLiteral("2024-01-31 08:05:09"));
        // Short fields are padded, so 2024-1-5 8:05:09 becomes 2024-01-05 08:05:09, even when the
        // argument is written in double quotes.
        QTest::newRow("CDate double quotes") << "SELECT CDate(\"2024-1-5 8:05:09\")"
                                             << QVariant(QStringLiteral("2024-01-05 08:05:09"));
        // A date with no time gets midnight.
        QTest::newRow("CDate date alone")
            << "SELECT CDate('2024-01-31')" << QVariant(QStringLiteral("2024-01-31 00:00:00"));
        // A number is read as a day count with the fraction as the time of day: 2.5 gives
        // 1900-01-01 12:00:00, the .5 being noon.
        QTest::newRow("CDate day number")
            << "SELECT CDate(2.5)" << QVariant(QStringLiteral("1900-01-01 12:00:00"));
        // NULL in gives NULL out, not an error; the IS NULL test then yields 1.
        QTest::newRow("CDate null") << "SELECT CDate(NULL) IS NULL" << QVariant(qint64(1));
        // The result is canonical text, so it compares correctly with other canonical text:
        // 9:00:00, padded to 09:00:00, sorts after 08:59:59.
        QTest::newRow("CDate compares") << "SELECT CDate('2024-01-31 9:00:00') > "
                                           "'2024-01-31 08:59:59'"
                                        << QVariant(qint64(1));
        // Len counts characters: one Chinese character and six ASCII ones make 7, though the UTF-8
        // text is 9 bytes.
        QTest::newRow("Len chinese") << "SELECT Len('京A12345')" << QVariant(qint64(7));
        QTest::newRow("Len null") << "SELECT Len(NULL) IS NULL" << QVariant(qint64(1));
    }
    void sqlFunctions() {
        QFETCH(QString, sql);
        QFETCH(QVariant, expected);
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // Each case opens a fresh station file and compares the first value the query yields.
        QCOMPARE(database->scalar(sql), expected);
    }

    void cdateRefusesWhatIsNoDate() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        // Text that reads as no date makes CDate raise an SQL error, which reaches the caller as
        // DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, database->scalar(QStringLiteral("SELECT CDate('x')")));
    }

    // First and Last follow the running number even when rows are read through an index in
    // another order.
    void firstAndLastFollowArrivalOrder() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        struct Swipe {
            const char* card;
            const char* time;
        };
        // Arrival order differs from card and time order on purpose.
        const Swipe swipes[] = {{"B2", "2024-01-31 10:00:00"},
                                {"A1", "2024-01-31 08:00:00"},
                                {"C3", "2024-01-31 12:00:00"},
                                {"A0", "2024-01-31 09:00:00"}};
        // The rows get IDs 1 to 4 in array order (B2, A1, C3, A0) and all share plate P, so GROUP
        // BY makes a single group.
        for (const Swipe& s : swipes) {
            database->execute(
                QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate) VALUES (?, 'P', ?)"),
                {QString::fromLatin1(s.card), QString::fromLatin1(s.time)});
        }
        // Forces a read through the (CardID, IoDate) index.
        Statement row = database->prepare(QStringLiteral(
            "SELECT First(CardID, ID), Last(CardID, ID), First(IoDate, ID), Last(IoDate, ID), "
            "count(*) FROM IoData INDEXED BY IoData_CardID_IoDate WHERE CardID > '' "
            "GROUP BY PlateNo"));
        // The index yields rows in CardID order A0, A1, B2, C3, but First and Last choose by the
        // ID argument: the lowest, ID 1, is B2 at 10:00 and the highest, ID 4, is A0 at 09:00.
        QVERIFY(row.step());
        QCOMPARE(row.text(0), QStringLiteral("B2"));
        QCOMPARE(row.text(1), QStringLiteral("A0"));
        QCOMPARE(row.text(2), QStringLiteral("2024-01-31 10:00:00"));
        QCOMPARE(row.text(3), QStringLiteral("2024-01-31 09:00:00"));
        // All four rows fall into the one group.
        QCOMPARE(row.integer(4), 4);
        // Without an order the read order decides, which here is the index's.
        QCOMPARE(database
                     ->scalar(QStringLiteral("SELECT First(CardID) FROM IoData INDEXED BY "
                                             "IoData_CardID_IoDate WHERE CardID > ''"))
                     .toString(),
                 QStringLiteral("A0"));
    }

    void transactionRollsBackWhenNotCommitted() {
        test::TempDataDir dir;
        auto database = freshStation(dir);
        {
            // The Transaction is destroyed at the end of the block without commit(), so the insert
            // is rolled back and the count stays 0.
            Transaction transaction(*database);
            database->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('X')"));
        }
        QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 0);
        {
            // With commit() called before the block ends, the same insert stays.
            Transaction transaction(*database);
            database->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('X')"));
            transaction.commit();
        }
        QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 1);
    }
    // A connection waiting for another one's write lock gets it once it is let go, and gives up
    // with the engine's "database is locked" when it is held past the wait.
    void writerWaitsForTheLockUpToItsTimeout() {
        test::TempDataDir dir;
        auto holder = freshStation(dir);
        auto waiter = Database::Open(dir.databasePath(), QString(), OpenMode::Shared);
        // A 200 ms busy timeout makes the refused case fail quickly instead of waiting.
        waiter->setBusyTimeout(200);
        // std::optional keeps the holder's write transaction open across the statements below and
        // lets it be committed later through held->.
        std::optional<Transaction> held(std::in_place, *holder);
        try {
            // Constructing a Transaction begins the write, so the throw comes from the constructor
            // while the holder keeps the lock.
            Transaction refused(*waiter);
            QFAIL("a write transaction began while another connection held the lock");
        } catch (const DbError& e) {
            // Masking with 0xff keeps the primary result code out of an extended one.
            QCOMPARE(e.code() & 0xff, 5);  // busy
            QCOMPARE(e.text(), QStringLiteral("database is locked"));
        }

        // Ten seconds of busy wait is far longer than the holder keeps the lock below, so the
        // writer thread is expected to get it.
        waiter->setBusyTimeout(10000);
        std::atomic<bool> waiting{false};
        QString waitError;
        std::thread writer([&] {
            try {
                // The flag is set just before the Transaction starts waiting, so the main thread
                // learns that the thread is about to block on the lock.
                waiting = true;
                Transaction transaction(*waiter);
                waiter->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('W')"));
                transaction.commit();
            } catch (const DbError& e) {
                waitError = e.text();
            }
        });
        // qWaitFor polls until the thread has started; the 50 ms that follow give it time to enter
        // the busy wait before the lock is let go.
        QVERIFY(QTest::qWaitFor([&] { return waiting.load(); }));
        QTest::qWait(50);
        // The holder's own insert of H and its commit release the lock; the waiting thread then
        // begins, inserts W and commits.
        holder->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('H')"));
        held->commit();
        // join waits for the thread, so waitError holds its final value when it is read below.
        writer.join();
        QCOMPARE(waitError, QString());
        // The card numbers, sorted and joined with no separator, show that both H and W were
        // stored: HW.
        QCOMPARE(holder
                     ->scalar(QStringLiteral("SELECT group_concat(CardID, '') FROM "
                                             "(SELECT CardID FROM CardInfo ORDER BY CardID)"))
                     .toString(),
                 QStringLiteral("HW"));
    }
};

QTEST_GUILESS_MAIN(DatabaseTest)
#include "DatabaseTest.moc"
