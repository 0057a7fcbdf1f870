// Changing the file's password between none and some, keeping every row.
#include <QTest>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::db;

namespace {

bool ReadableWithoutKey(const QString& path) {
    bool ok = false;
    test::RunSqlite3(path, QStringLiteral("SELECT count(*) FROM CardInfo"), &ok);
    return ok;
}

QString PlateOf(Database& database, const QString& card) {
    return database.scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"), {card})
        .toString();
}

}  // namespace

class PasswordTest : public QObject {
    Q_OBJECT

private slots:
    void everyPairOfPasswordsKeepsTheRows_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("none to set") << QString() << QStringLiteral("secret");
        QTest::newRow("set to set") << QStringLiteral("secret") << QStringLiteral("other");
        QTest::newRow("set to none") << QStringLiteral("secret") << QString();
        QTest::newRow("quotes and brackets") << QString() << QStringLiteral("a\"b'c]d;--");
        QTest::newRow("chinese") << QStringLiteral("密码") << QStringLiteral("新密码");
    }
    void everyPairOfPasswordsKeepsTheRows() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        test::TempDataDir dir;
        const QString path = dir.databasePath();
        Database::CreateFile(path);
        {
            auto database = Database::Open(path, QString(), OpenMode::Exclusive);
            UpgradeStationTables(*database);
            database->execute(
                QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                               "('0001', '京A12345')"));
            if (!from.isEmpty()) {
                database->changePassword(from);
            }
        }
        QCOMPARE(ReadableWithoutKey(path), from.isEmpty());

        auto database = Database::Open(path, from, OpenMode::Exclusive);
        database->changePassword(to);
        // The open connection goes on working under the new password.
        QCOMPARE(PlateOf(*database, QStringLiteral("0001")), QStringLiteral("京A12345"));
        database->execute(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                           "('0002', 'B')"));
        database.reset();

        QCOMPARE(ReadableWithoutKey(path), to.isEmpty());
        if (!to.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DbError, Database::Open(path, from, OpenMode::Shared));
            QVERIFY_THROWS_EXCEPTION(DbError, Database::Open(path, QString(), OpenMode::Shared));
        }
        auto reopened = Database::Open(path, to, OpenMode::Shared);
        QCOMPARE(PlateOf(*reopened, QStringLiteral("0002")), QStringLiteral("B"));
        // The running numbers go on after the copy.
        reopened->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0003')"));
        QCOMPARE(
            reopened->scalar(QStringLiteral("SELECT ID FROM CardInfo WHERE CardID='0003'")).toInt(),
            3);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".rekey")));
    }

    void twoChangesInOneRun() {
        test::TempDataDir dir;
        Database::CreateFile(dir.databasePath());
        auto database = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
        UpgradeStationTables(*database);
        database->changePassword(QStringLiteral("first"));
        database->changePassword(QStringLiteral("second"));
        database.reset();
        QVERIFY_THROWS_EXCEPTION(
            DbError, Database::Open(dir.databasePath(), QStringLiteral("first"), OpenMode::Shared));
        QVERIFY(Database::Open(dir.databasePath(), QStringLiteral("second"), OpenMode::Shared));
    }

    void wrongPasswordGivesEngineText() {
        test::TempDataDir dir;
        Database::CreateFile(dir.databasePath());
        Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive)
            ->changePassword(QStringLiteral("right"));
        try {
            Database::Open(dir.databasePath(), QStringLiteral("wrong"), OpenMode::Shared);
            QFAIL("opened with a wrong password");
        } catch (const DbError& error) {
            QCOMPARE(error.text(), QStringLiteral("file is encrypted or is not a database"));
        }
    }

    // Swapping the file under another open connection would strand that connection's writes.
    void refusedWhileAnotherConnectionIsOpen() {
        test::TempDataDir dir;
        Database::CreateFile(dir.databasePath());
        auto main = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
        UpgradeStationTables(*main);
        auto worker = Database::Open(dir.databasePath(), QString(), OpenMode::Shared);
        QVERIFY_THROWS_EXCEPTION(DbError, main->changePassword(QStringLiteral("x")));
        QVERIFY(ReadableWithoutKey(dir.databasePath()));
        worker.reset();
        main->changePassword(QStringLiteral("x"));
        QVERIFY(!ReadableWithoutKey(dir.databasePath()));
    }
};

QTEST_GUILESS_MAIN(PasswordTest)
#include "PasswordTest.moc"
