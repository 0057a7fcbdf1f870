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
    for (const QString& statement : schemaSql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty()) {
            database->execute(statement);
        }
    }
    return database;
}

}  // namespace

class SchemaUpgradeTest : public QObject {
    Q_OBJECT

private slots:
    void newFileGetsTheDeclaredTables() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        QStringList changes;
        QVERIFY(UpgradeTable(*database, CardInfoTable(), {}, &changes));
        QVERIFY(UpgradeTable(*database, ConfigTable(), {}, &changes));
        QVERIFY(UpgradeTable(*database, IoDataTable(), {}, &changes));
        QVERIFY(changes.first().startsWith(QStringLiteral("CREATE TABLE CardInfo (")));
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

    void secondRunChangesNothing() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        UpgradeStationTables(*database);
        const QString before =
            test::RunSqlite3(dir.databasePath(), QStringLiteral("SELECT sql FROM sqlite_master"));
        for (const TableDef& table : {CardInfoTable(), ConfigTable(), IoDataTable()}) {
            QStringList changes;
            QVERIFY(!UpgradeTable(*database, table, {}, &changes));
            QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char('\n'))));
        }
        QCOMPARE(
            test::RunSqlite3(dir.databasePath(), QStringLiteral("SELECT sql FROM sqlite_master")),
            before);
    }

    // Text columns narrower than declared are widened, keeping their rows, keys and checks;
    // wider ones stay as they are.
    void textColumnsAreWidenedNeverNarrowed() {
        test::TempDataDir dir;
        auto database = OpenWith(
            dir, QStringLiteral("CREATE TABLE CardInfo (CardID TEXT(8) NOT NULL PRIMARY KEY, "
                                "PlateNo TEXT(10), Used YESNO, Driver TEXT(20), Tel TEXT(11), "
                                "GroupName TEXT(16), Extra TEXT(3));"
                                "INSERT INTO CardInfo (CardID, PlateNo, Driver, Extra) "
                                "VALUES ('0001', '京A12345', '一个很长的驾驶员名字啊啊啊', 'x')"));
        QStringList changes;
        QVERIFY(UpgradeTable(*database, CardInfoTable(), {}, &changes));
        QCOMPARE(changes, QStringList({"ALTER TABLE CardInfo ADD [ID] COUNTER",
                                       "ALTER TABLE [CardInfo] ALTER Column [PlateNo] TEXT(16)",
                                       "CREATE INDEX CardInfo_PlateNo ON CardInfo"}));
        database.reset();
        QCOMPARE(Layout(dir.databasePath(), QStringLiteral("CardInfo")),
                 QStringList({"CardID TEXT(8) 1", "PlateNo TEXT(16) 0", "Used YESNO 0",
                              "Driver TEXT(20) 0", "Tel TEXT(11) 0", "GroupName TEXT(16) 0",
                              "Extra TEXT(3) 0", "ID COUNTER 0"}));
        QCOMPARE(
            test::RunSqlite3(dir.databasePath(),
                             QStringLiteral("SELECT CardID, PlateNo, Extra, ID FROM CardInfo")),
            QStringLiteral("0001|京A12345|x|1"));
        // The widened column still refuses what is too long for it, and the key stays unique.
        bool ok = true;
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                                        "('0002', '12345678901234567')"),
                         &ok);
        QVERIFY(!ok);
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0001')"), &ok);
        QVERIFY(!ok);
        // A new row after the rebuild still gets the next running number.
        test::RunSqlite3(dir.databasePath(),
                         QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0003')"), &ok);
        QVERIFY(ok);
        QCOMPARE(test::RunSqlite3(dir.databasePath(),
                                  QStringLiteral("SELECT ID FROM CardInfo WHERE CardID='0003'")),
                 QStringLiteral("2"));
    }

    void missingColumnsAreAddedEmpty() {
        // An older file: the table as it was before the display text existed.
        TableDef older = ConfigTable();
        older.fields.removeLast();
        test::TempDataDir olderDir;
        auto olderDatabase = OpenWith(olderDir, {});
        UpgradeTable(*olderDatabase, older);
        olderDatabase->execute(
            QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES "
                           "('A00000000001', '01号设备', 1)"));
        QStringList changes;
        QVERIFY(UpgradeTable(*olderDatabase, ConfigTable(), {}, &changes));
        QCOMPARE(changes, QStringList({"ALTER TABLE Config ADD [LEDText] TEXT(128)"}));
        QCOMPARE(olderDatabase->columns(QStringLiteral("Config")).last().size, 128);
        QVERIFY(
            olderDatabase->scalar(QStringLiteral("SELECT LEDText IS NULL FROM Config")).toBool());
        QVERIFY_THROWS_EXCEPTION(
            DbError, olderDatabase->execute(QStringLiteral("UPDATE Config SET LEDText = ?"),
                                            {QString(129, QLatin1Char('x'))}));
    }

    // The file's spelling of a table name counts as the declared table.
    void tableNamesCompareWithoutCase() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE ioDATA (id COUNTER, "
                                                     "cardid TEXT(8), PLATENO TEXT(16))"));
        QStringList changes;
        QVERIFY(UpgradeTable(*database, IoDataTable(), {}, &changes));
        QCOMPARE(database->userTables(), QStringList({"ioDATA"}));
        QVERIFY(!changes.join(QLatin1Char(' ')).contains(QStringLiteral("[PlateNo]")));
        QVERIFY(changes.contains(QStringLiteral("ALTER TABLE ioDATA ADD [IoDate] DATETIME")));
        QCOMPARE(database->columns(QStringLiteral("IoData")).size(), 10);
        QVERIFY(!UpgradeTable(*database, IoDataTable()));
    }

    void upgradeUnderAnotherName() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        QVERIFY(UpgradeTable(*database, CardInfoTable(), QStringLiteral("CardCopy")));
        QCOMPARE(database->userTables(), QStringList({"CardCopy"}));
    }

    void integerColumnsDeclaredFloatBecomeFloat() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE Measure (Weight LONG, Name "
                                                     "TEXT(4));"
                                                     "INSERT INTO Measure VALUES (7, 'a')"));
        const TableDef measure{QStringLiteral("Measure"),
                               {},
                               {{QStringLiteral("Weight"), FieldType::Float, 0, {}},
                                {QStringLiteral("Name"), FieldType::Text, 4, {}}},
                               {}};
        QStringList changes;
        QVERIFY(UpgradeTable(*database, measure, {}, &changes));
        QCOMPARE(changes, QStringList({"ALTER TABLE [Measure] ALTER Column [Weight] float"}));
        QCOMPARE(database->columns(QStringLiteral("Measure")).first().type, FieldType::Float);
        database->execute(QStringLiteral("UPDATE Measure SET Weight = Weight + 0.5"));
        QCOMPARE(database->scalar(QStringLiteral("SELECT Weight FROM Measure")).toDouble(), 7.5);
        QVERIFY(!UpgradeTable(*database, measure));
    }

    // A field of a type the schema cannot write ends the walk: neither it nor later fields are
    // made.
    void unsupportedTypeEndsTheWalk() {
        test::TempDataDir dir;
        auto database = OpenWith(dir, {});
        const TableDef table{QStringLiteral("Partial"),
                             {},
                             {{QStringLiteral("A"), FieldType::Integer32, 0, {}},
                              {QStringLiteral("B"), FieldType::Unsupported, 0, {}},
                              {QStringLiteral("C"), FieldType::Text, 4, {}}},
                             {}};
        QVERIFY(UpgradeTable(*database, table));
        const QList<ColumnInfo> columns = database->columns(QStringLiteral("Partial"));
        QCOMPARE(columns.size(), 1);
        QCOMPARE(columns.first().name, QStringLiteral("A"));
    }

    void failedUpgradeLeavesTableAsItWas() {
        test::TempDataDir dir;
        // A stored time the new table's check would refuse makes the rebuild fail.
        auto database = OpenWith(dir, QStringLiteral("CREATE TABLE IoData (ID COUNTER, CardID "
                                                     "TEXT(4), IoDate DATETIME);"
                                                     "INSERT INTO IoData VALUES (1, 'A', "
                                                     "'gestern')"));
        QVERIFY_THROWS_EXCEPTION(DbError, UpgradeTable(*database, IoDataTable()));
        const QList<ColumnInfo> columns = database->columns(QStringLiteral("IoData"));
        QCOMPARE(columns.size(), 3);
        QCOMPARE(columns[1].size, 4);
        QCOMPARE(database->scalar(QStringLiteral("SELECT IoDate FROM IoData")).toString(),
                 QStringLiteral("gestern"));
    }
};

QTEST_GUILESS_MAIN(SchemaUpgradeTest)
#include "SchemaUpgradeTest.moc"
