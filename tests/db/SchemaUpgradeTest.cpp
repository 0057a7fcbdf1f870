// Bringing tables of older files up to the declared layout.
#include <QTest>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/SchemaUpgrade.h"
#include "db/StationSchema.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::db;

namespace {

// "name TYPE pk" per column, as the sqlite3 tool reports the table.
QStringList Layout(const QString& databasePath, const QString& table) {
    const QString output = test::RunSqlite3(
        databasePath, QStringLiteral("SELECT name || ' ' || type || ' ' || pk FROM "
                                     "pragma_table_info('%1')")
                          .arg(table));
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::unique_ptr<Database> OpenWith(const test::TempDataDir& dir, const QString& schemaSql) {
    Database::CreateFile(dir.databasePath());
    auto database = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
    // Each piece between semicolons runs as its own statement, so an empty schema leaves the new
    // file with no tables and a trailing semicolon yields no extra statement.
    for (const QString& statement : schemaSql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Whitespace-only pieces, such as the text after the last semicolon, are skipped rather
        // than handed to execute.
        if (!statement.trimmed().isEmpty()) {
            database->execute(statement);
        }
    }
    return database;
}

// The check treats any returned row as existence; it relies on scalar giving an invalid QVariant
// when the query returns no row.
bool IndexExists(Database& database, const QString& name) {
    return database
        .scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                {name})
        .isValid();
}

}  // namespace

class SchemaUpgradeTest : public QObject {
    Q_OBJECT

private slots:
    // On a file with no tables each call builds its table, so each returns true. The layouts below
    // pin the column order, the declared type text and the key position: in CardInfo the key is
    // CardID and ID is not part of it; in Config the key is ID; IoData has no key.
    void newFileGetsTheDeclaredTables() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        QVERIFY(UpgradeTable(*database, CardInfoTable()));
        QVERIFY(UpgradeTable(*database, ConfigTable()));
        QVERIFY(UpgradeTable(*database, IoDataTable()));
        // The connection is closed before the layout is read back through the separate sqlite3
        // tool.
        database.reset();

        QCOMPARE(
            Layout(dir.databasePath(), QStringLiteral("CardInfo")),
            QStringList({"ID COUNTER 0", "CardID TEXT(8) 1", "PlateNo TEXT(16) 0", "Used YESNO 0",
                         "Driver TEXT(8) 0", "Tel TEXT(11) 0", "GroupName TEXT(16) 0"}));
        QCOMPARE(Layout(dir.databasePath(), QStringLiteral("Config")),
                 QStringList({"ID INTEGER 1", "Machine TEXT(12) 0", "Name TEXT(64) 0",
                              "Addr LONG 0", "BrushBetween LONG 0", "Class1 TEXT(5) 0",
                              "Class2 TEXT(5) 0", "Class3 TEXT(5) 0", "IPAddr TEXT(16) 0",
                              "Port LONG 0", "lstTime DATETIME 0", "Ver TEXT(5) 0", "Used YESNO 0",
                              "ShowC3 YESNO 0", "DisAddCard YESNO 0", "LEDText TEXT(128) 0"}));
        QCOMPARE(Layout(dir.databasePath(), QStringLiteral("IoData")),
                 QStringList({"ID COUNTER 0", "CardID TEXT(8) 0", "PlateNo TEXT(16) 0",
                              "UserType TEXT(16) 0", "IoDate DATETIME 0", "Addr LONG 0",
                              "AddrName TEXT(32) 0", "IoState TEXT(10) 0", "Machine TEXT(12) 0",
                              "img1 TEXT(128) 0"}));
    }

    // After a first full upgrade, every further call must report no change and leave the stored
    // CREATE text of every table, index and trigger byte for byte as it was.
    void secondRunChangesNothing() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        UpgradeStationTables(*database);
        const QString before =
            test::RunSqlite3(dir.databasePath(), QStringLiteral("SELECT sql FROM sqlite_master"));
        // A false result is the signal that the table already matches its declaration.
        for (const TableDef& table : {CardInfoTable(), ConfigTable(), IoDataTable()}) {
            QVERIFY(!UpgradeTable(*database, table));
        }
        QCOMPARE(
            test::RunSqlite3(dir.databasePath(), QStringLiteral("SELECT sql FROM sqlite_master")),
            before);
    }

    // Text columns narrower than declared are widened, keeping their rows, keys and checks;
    // wider ones stay as they are.
    void textColumnsAreWidenedNeverNarrowed() {
        test::TempDataDir dir;
        // The older CardInfo has no ID, a PlateNo of 10 against the declared 16, a Driver of 20
        // against the declared 8, and an undeclared Extra column. The inserted Driver value is
        // longer than 8 characters, so narrowing would have to refuse or cut it.
        auto database = OpenWith(
            dir, QStringLiteral("CREATE TABLE CardInfo (CardID TEXT(8) NOT NULL PRIMARY KEY, "
                                "PlateNo TEXT(10), Used YESNO, Driver TEXT(20), Tel TEXT(11), "
                                "GroupName TEXT(16), Extra TEXT(3));"
                                "INSERT INTO CardInfo (CardID, PlateNo, Driver, Extra) "
                                "VALUES ('0001', '京A12345', '一个很长的驾驶员名字啊啊啊', 'x')"));
        // The declared index on PlateNo is absent before the upgrade and present after it, so the
        // upgrade also creates declared indexes.
        QVERIFY(!IndexExists(*database, QStringLiteral("CardInfo_PlateNo")));
        QVERIFY(UpgradeTable(*database, CardInfoTable()));
        QVERIFY(IndexExists(*database, QStringLiteral("CardInfo_PlateNo")));
        database.reset();
        // Existing columns keep their order and their wider or undeclared sizes. PlateNo goes from
        // 10 to 16, and the missing ID is appended last. CardID stays the key.
        QCOMPARE(Layout(dir.databasePath(), QStringLiteral("CardInfo")),
                 QStringList({"CardID TEXT(8) 1", "PlateNo TEXT(16) 0", "Used YESNO 0",
                              "Driver TEXT(20) 0", "Tel TEXT(11) 0", "GroupName TEXT(16) 0",
                              "Extra TEXT(3) 0", "ID COUNTER 0"}));
        // The row stored before the upgrade keeps its values and gets running number 1 in the
        // added ID column.
        QCOMPARE(
            test::RunSqlite3(dir.databasePath(),
                             QStringLiteral("SELECT CardID, PlateNo, Extra, ID FROM CardInfo")),
            QStringLiteral("0001|京A12345|x|1"));
        // The widened column still refuses what is too long for it, and the key stays unique.
        bool ok = true;
        // The plate text has 17 characters, one over the widened 16, so the sqlite3 tool reports
        // failure through ok.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                                        "('0002', '12345678901234567')"),
                         &ok);
        QVERIFY(!ok);
        // A second '0001' must fail because CardID is still the key after the rebuild.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0001')"), &ok);
        QVERIFY(!ok);
        // A new row after the rebuild still gets the next running number.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0003')"), &ok);
        QVERIFY(ok);
        // The one existing row holds number 1, so the next insert gets 2.
        QCOMPARE(test::RunSqlite3(dir.databasePath(),
                                  QStringLiteral("SELECT ID FROM CardInfo WHERE CardID='0003'")),
                 QStringLiteral("2"));
    }

    void missingColumnsAreAddedEmpty() {
        // An older file: the table as it was before the display text existed.
        TableDef older = ConfigTable();
        // Dropping the last declared field removes LEDText, as the column name checked after the
        // upgrade confirms.
        older.fields.removeLast();
        test::TempDataDir olderDir;
        auto olderDatabase = OpenWith(olderDir, {});
        // The result is ignored here; the call only serves to create the shortened table on an
        // empty file.
        UpgradeTable(*olderDatabase, older);
        olderDatabase->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES "
                           "('A00000000001', '01号设备', 1)"));
        // Before the upgrade the file has exactly one column fewer than the full declaration.
        QCOMPARE(olderDatabase->columns(QStringLiteral("Config")).size(), older.fields.size());
        QVERIFY(UpgradeTable(*olderDatabase, ConfigTable()));
        const QList<ColumnInfo> columns = olderDatabase->columns(QStringLiteral("Config"));
        QCOMPARE(columns.size(), ConfigTable().fields.size());
        QCOMPARE(columns.last().name, QStringLiteral("LEDText"));
        QCOMPARE(columns.last().size, 128);
        // The row that existed before LEDText was added reads NULL in it, not an empty text.
        QVERIFY(
            olderDatabase->scalar(QStringLiteral("SELECT LEDText IS NULL FROM Config")).toBool());
        // 129 characters is one over the declared 128, so the added column carries the same length
        // check as a column made with the table.
        QVERIFY_THROWS_EXCEPTION(
            DbError, olderDatabase->execute(QStringLiteral("UPDATE Config SET LEDText = ?"),
                                            {QString(129, QLatin1Char('x'))}));
    }

    // The file's spelling of a table name counts as the declared table.
    void tableNamesCompareWithoutCase() {
        test::TempDataDir dir;
        // The file's table is spelled ioDATA and its three columns are in other cases than the
        // declaration.
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE ioDATA (id COUNTER, "
                                                     "cardid TEXT(8), PLATENO TEXT(16))"));
        QVERIFY(UpgradeTable(*database, IoDataTable()));
        // No second table is made: the file's ioDATA is taken as the declared IoData and keeps its
        // spelling.
        QCOMPARE(database->userTables(), QStringList({"ioDATA"}));
        // The file's columns keep their spelling; the missing ones are added as declared.
        QStringList names;
        // Asking for the columns by the declared spelling still finds the file's table.
        for (const ColumnInfo& column : database->columns(QStringLiteral("IoData"))) {
            names << column.name;
        }
        // id, cardid and PLATENO are matched to ID, CardID and PlateNo, so they are neither
        // duplicated nor renamed. Only the seven missing fields are appended, in declared order.
        QCOMPARE(names, QStringList({"id", "cardid", "PLATENO", "UserType", "IoDate", "Addr",
                                     "AddrName", "IoState", "Machine", "img1"}));
        // A second run reports no change, so matching without case also holds when comparing
        // columns.
        QVERIFY(!UpgradeTable(*database, IoDataTable()));
    }

    void integerColumnsDeclaredFloatBecomeFloat() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE Measure (Weight LONG, Name "
                                                     "TEXT(4));"
                                                     "INSERT INTO Measure VALUES (7, 'a')"));
        // Weight is stored as LONG but declared Float here, while Name matches its declaration
        // exactly.
        const TableDef measure{QStringLiteral("Measure"),
                               {},
                               {{QStringLiteral("Weight"), FieldType::Float, 0, {}},
                                {QStringLiteral("Name"), FieldType::Text, 4, {}}},
                               {}};
        QVERIFY(UpgradeTable(*database, measure));
        QCOMPARE(database->columns(QStringLiteral("Measure")).first().type, FieldType::Float);
        database->execute(QStringLiteral("UPDATE Measure SET Weight = Weight + 0.5"));
        // The stored 7 survives the change of type, and the column then holds 7.5.
        QCOMPARE(database->scalar(QStringLiteral("SELECT Weight FROM Measure")).toDouble(), 7.5);
        // Once Weight is Float, the table matches and a second run changes nothing.
        QVERIFY(!UpgradeTable(*database, measure));
    }

    // A field of a type the schema cannot write ends the walk: neither it nor later fields are
    // made.
    void unsupportedTypeEndsTheWalk() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        // B's type cannot be written, so C, though a plain text field, comes after the field that
        // stops the walk.
        const TableDef table{QStringLiteral("Partial"),
                             {},
                             {{QStringLiteral("A"), FieldType::Integer32, 0, {}},
                              {QStringLiteral("B"), FieldType::Unsupported, 0, {}},
                              {QStringLiteral("C"), FieldType::Text, 4, {}}},
                             {}};
        // The call still reports a change because the table was created, with only A.
        QVERIFY(UpgradeTable(*database, table));
        const QList<ColumnInfo> columns = database->columns(QStringLiteral("Partial"));
        QCOMPARE(columns.size(), 1);
        QCOMPARE(columns.first().name, QStringLiteral("A"));
    }

    // A file of an earlier build: its date-time check let an empty text through and its running
    // numbers were max + 1. The upgrade rebuilds the table with the check that refuses the empty
    // text (a stored one becomes no value) and starts each table's sequence at its highest
    // number, so that from then on a deleted number never comes back.
    void earlierBuildsFileGetsDateTimeCheckAndSequences() {
        // Under the old check an empty IoDate passed. julianday('') is NULL, so datetime gives
        // NULL, ifnull turns it into '', and '' = '' holds. The old triggers numbered new rows as
        // max(ID) + 1.
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        // As the earlier build wrote them, columns trimmed.
        const QStringList earlier{
            "CREATE TABLE [CardInfo] ([ID] COUNTER, [CardID] TEXT(8) COLLATE NOCASE NOT NULL "
            "PRIMARY KEY CONSTRAINT [CardID too long] CHECK (length([CardID]) <= 8))",
            "CREATE UNIQUE INDEX [CardInfo_ID_unique] ON [CardInfo] ([ID])",
            "CREATE TRIGGER [CardInfo_ID_counter] AFTER INSERT ON [CardInfo] WHEN NEW.[ID] IS "
            "NULL BEGIN UPDATE [CardInfo] SET [ID] = (SELECT ifnull(max([ID]), 0) + 1 FROM "
            "[CardInfo]) WHERE rowid = NEW.rowid; END",
            "CREATE TABLE [IoData] ([ID] COUNTER, [CardID] TEXT(8) COLLATE NOCASE CONSTRAINT "
            "[CardID too long] CHECK (length([CardID]) <= 8), [IoDate] DATETIME CONSTRAINT "
            "[IoDate not a date-time] CHECK ([IoDate] IS NULL OR [IoDate] = "
            "ifnull(datetime(julianday([IoDate])), '')))",
            "CREATE UNIQUE INDEX [IoData_ID_unique] ON [IoData] ([ID])",
            "CREATE TRIGGER [IoData_ID_counter] AFTER INSERT ON [IoData] WHEN NEW.[ID] IS NULL "
            "BEGIN UPDATE [IoData] SET [ID] = (SELECT ifnull(max([ID]), 0) + 1 FROM [IoData]) "
            "WHERE rowid = NEW.rowid; END",
            "CREATE INDEX [IoData_IoDate] ON [IoData] ([IoDate])",
            "INSERT INTO CardInfo (ID, CardID) VALUES (1, '0001'), (3, '0003')",
            "INSERT INTO IoData VALUES (1, 'A', '2024-01-31 08:00:00'), (2, 'B', ''), "
            "(5, 'C', '2024-01-31 09:00:00')"};
        // These statements run one at a time because the trigger bodies contain semicolons, which
        // OpenWith's split would cut apart.
        for (const QString& statement : earlier) {
            database->execute(statement);
        }
        // Both tables built by the earlier build count as out of date and are rebuilt, while a
        // second run finds nothing left to do.
        QVERIFY(UpgradeTable(*database, CardInfoTable()));
        QVERIFY(UpgradeTable(*database, IoDataTable()));
        QVERIFY(!UpgradeTable(*database, CardInfoTable()));
        QVERIFY(!UpgradeTable(*database, IoDataTable()));

        // Rows, numbers and times kept; the empty time is now no value.
        QCOMPARE(test::RunSqlite3(dir.databasePath(),
                                  QStringLiteral("SELECT ID, CardID, quote(IoDate) FROM IoData "
                                                 "ORDER BY ID")),
                 QStringLiteral("1|A|'2024-01-31 08:00:00'\n2|B|NULL\n5|C|'2024-01-31 "
                                "09:00:00'"));
        // The rebuilt IoDate check refuses the empty text that the old one let through.
        QVERIFY_THROWS_EXCEPTION(
            DbError, database->execute(QStringLiteral("INSERT INTO IoData (CardID, IoDate) "
                                                      "VALUES ('D', '')")));
        // Number 5 is already stored, so the uniqueness of ID survives the rebuild.
        QVERIFY_THROWS_EXCEPTION(
            DbError,
            database->execute(QStringLiteral("INSERT INTO IoData (ID, CardID) VALUES (5, 'D')")));
        // The earlier build's index on IoDate is kept through the rebuild.
        QVERIFY(IndexExists(*database, QStringLiteral("IoData_IoDate")));

        // Each table goes on from its highest number and never gives a deleted one again.
        for (const QString& table : {QStringLiteral("CardInfo"), QStringLiteral("IoData")}) {
            const QString insert = QStringLiteral("INSERT INTO %1 (CardID) VALUES (?)").arg(table);
            const QString maxId = QStringLiteral("SELECT max(ID) FROM %1").arg(table);
            // The highest stored numbers are 3 in CardInfo and 5 in IoData.
            const int highest = database->scalar(maxId).toInt();
            database->execute(insert, {QStringLiteral("X1")});
            // For IoData, X1 gets 6.
            QCOMPARE(database->scalar(maxId).toInt(), highest + 1);
            database->execute(QStringLiteral("DELETE FROM %1 WHERE CardID = 'X1'").arg(table));
            database->execute(insert, {QStringLiteral("X2")});
            // After X1 is deleted, X2 gets 7, not 6 again as the old max(ID) + 1 trigger would
            // have given.
            QCOMPARE(database->scalar(maxId).toInt(), highest + 2);
        }
    }

    // A table rebuilt to widen a column keeps the engine's own sequence of its key.
    void rebuildKeepsTheKeySequence() {
        TableDef older = ConfigTable();
        // The Name field sits third in Config's declaration. A width of 32 against the declared 64
        // forces a rebuild of the table.
        older.fields[2].size = 32;  // Name
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        UpgradeTable(*database, older);
        for (const char* machine : {"A", "B", "C"}) {
            database->execute(QStringLiteral("INSERT INTO Config (Machine) VALUES (?)"),
                              {QString::fromLatin1(machine)});
        }
        // Numbers 1 to 3 have been handed out and 3 is deleted, so max(ID) is now 2.
        database->execute(QStringLiteral("DELETE FROM Config WHERE Machine = 'C'"));
        QVERIFY(UpgradeTable(*database, ConfigTable()));
        QCOMPARE(database->columns(QStringLiteral("Config")).at(2).size, 64);
        database->execute(QStringLiteral("INSERT INTO Config (Machine) VALUES ('D')"));
        // D gets 4, so the rebuilt table still knows that 3 was used; a sequence restarted from
        // the stored rows would give 3.
        QCOMPARE(
            database->scalar(QStringLiteral("SELECT ID FROM Config WHERE Machine = 'D'")).toInt(),
            4);
    }

    void failedUpgradeLeavesTableAsItWas() {
        test::TempDataDir dir;
        // A stored time the new table's check would refuse makes the rebuild fail.
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE IoData (ID COUNTER, CardID "
                                                     "TEXT(4), IoDate DATETIME);"
                                                     "INSERT INTO IoData VALUES (1, 'A', "
                                                     "'gestern')"));
        // The failure surfaces as a DbError thrown out of UpgradeTable rather than as a false
        // result.
        QVERIFY_THROWS_EXCEPTION(DbError, UpgradeTable(*database, IoDataTable()));
        const QList<ColumnInfo> columns = database->columns(QStringLiteral("IoData"));
        // No part of the upgrade is left behind: no column was added, CardID is still 4 wide, and
        // the stored text is unchanged.
        QCOMPARE(columns.size(), 3);
        QCOMPARE(columns[1].size, 4);
        QCOMPARE(database->scalar(QStringLiteral("SELECT IoDate FROM IoData")).toString(),
                 QStringLiteral("gestern"));
    }
};

QTEST_GUILESS_MAIN(SchemaUpgradeTest)
#include "SchemaUpgradeTest.moc"
