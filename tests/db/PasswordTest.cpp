// Changing the file's password between none and some, keeping every row.
#include <QProcess>
#include <QTest>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "link/IngestRepository.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::db;

namespace {

// The tool gets no key, so the count succeeds only when the file is stored without a password.
bool ReadableWithoutKey(const QString& path) {
    bool ok = false;
    test::RunSqlite3(path, QStringLiteral("SELECT count(*) FROM CardInfo"), &ok);
    return ok;
}

// Reads one card's plate through the given connection, binding the card number as a parameter.
QString PlateOf(Database& database, const QString& card) {
    return database.scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"), {card})
        .toString();
}

// A station file with cards and records, opened exclusively as the main connection.
std::unique_ptr<Database> StationWithRows(const QString& path) {
    // Adds 50 cards and one IoData record for each; numbers are padded to four digits, so n = 7
    // gives card C0007 with plate 京A7.
    auto database = test::OpenFreshStation(path);
    for (int n = 1; n <= 50; ++n) {
        const QString card = QStringLiteral("C%1").arg(n, 4, 10, QLatin1Char('0'));
        database->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)"),
                          {card, QStringLiteral("京A%1").arg(n)});
        database->execute(QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate) "
                                         "VALUES (?, ?, '2024-01-31 08:00:00')"),
                          {card, QStringLiteral("京A%1").arg(n)});
    }
    return database;
}

// Opens the file afresh with `password`: the engine finds it sound and every row of both tables
// reads. Empty when all is well, else what went wrong.
QString CheckFile(const QString& path, const QString& password) {
    try {
        auto database = Database::Open(path, password, OpenMode::Shared);
        const QString integrity =
            database->scalar(QStringLiteral("PRAGMA integrity_check")).toString();
        if (integrity != QLatin1String("ok")) {
            return QStringLiteral("integrity_check: ") + integrity;
        }
        for (const QString& table : {QStringLiteral("CardInfo"), QStringLiteral("IoData")}) {
            Statement rows =
                database->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(table));
            int count = 0;
            // Rows are read in ID order, so the nth row must carry plate 京An, as StationWithRows
            // wrote it.
            while (rows.step()) {
                if (rows.text(QStringLiteral("PlateNo")) !=
                    QStringLiteral("京A%1").arg(count + 1)) {
                    return QStringLiteral("%1 row %2 reads wrong").arg(table).arg(count + 1);
                }
                ++count;
            }
            if (count != 50) {
                return QStringLiteral("%1 has %2 rows").arg(table).arg(count);
            }
        }
    } catch (const DbError& error) {
        // A failed open, such as one with a wrong password, comes back as the engine's text.
        return error.text();
    }
    return {};
}

// The sqlite3 tool, left running on the file after one read, as an operator might leave it.
class ForeignReader {
public:
    explicit ForeignReader(const QString& path) {
        // -batch runs the tool without prompts; its standard input stays open after the query, so
        // the tool keeps the file open until quit().
        m_process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
        m_process.waitForStarted(5000);
        m_process.write("SELECT count(*) FROM CardInfo;\n");
        // Waits until a whole answer line has arrived, giving up when a 5 s wait brings nothing.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        m_answer = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~ForeignReader() { quit(); }
    QString answer() const { return m_answer; }
    // Closing standard input lets the tool end on its own; it is killed only if still running 5 s
    // later. The state check lets the destructor call this again after an explicit quit().
    void quit() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

private:
    QProcess m_process;
    QString m_answer;
};

}  // namespace

class PasswordTest : public QObject {
    Q_OBJECT

private slots:
    void everyPairOfPasswordsKeepsTheRows_data() {
        // An empty QString means no password; the rows cover setting, replacing and removing one,
        // plus texts with quotes, brackets and non-ASCII characters.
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
        // The file starts with no password and gets from when from isn't empty, so each case
        // begins from its own starting state.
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
        // The keyless tool reads the file exactly when from is empty.
        QCOMPARE(ReadableWithoutKey(path), from.isEmpty());

        auto database = Database::Open(path, from, OpenMode::Exclusive);
        database->changePassword(to);
        // The open connection goes on working under the new password.
        QCOMPARE(PlateOf(*database, QStringLiteral("0001")), QStringLiteral("京A12345"));
        database->execute(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES "
                           "('0002', 'B')"));
        database.reset();

        // After closing, whether the keyless tool succeeds again follows the new password.
        QCOMPARE(ReadableWithoutKey(path), to.isEmpty());
        if (!to.isEmpty()) {
            // Once a password is set, neither the old one nor an empty one opens the file.
            QVERIFY_THROWS_EXCEPTION(DbError, Database::Open(path, from, OpenMode::Shared));
            QVERIFY_THROWS_EXCEPTION(DbError, Database::Open(path, QString(), OpenMode::Shared));
        }
        auto reopened = Database::Open(path, to, OpenMode::Shared);
        QCOMPARE(PlateOf(*reopened, QStringLiteral("0002")), QStringLiteral("B"));
        // The running numbers go on after the copy.
        reopened->execute(QStringLiteral("INSERT INTO CardInfo (CardID) VALUES ('0003')"));
        // Cards 0001 and 0002 hold IDs 1 and 2, so 0003 gets 3.
        QCOMPARE(
            reopened->scalar(QStringLiteral("SELECT ID FROM CardInfo WHERE CardID='0003'")).toInt(),
            3);
        // No file with the .rekey suffix is left beside the database.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".rekey")));
    }

    void twoChangesInOneRun() {
        test::TempDataDir dir;
        Database::CreateFile(dir.databasePath());
        auto database = Database::Open(dir.databasePath(), QString(), OpenMode::Exclusive);
        UpgradeStationTables(*database);
        database->changePassword(QStringLiteral("first"));
        // A second change on the same connection replaces the first: afterwards only the last
        // password set opens the file.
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
            // A wrong password is refused with the engine's exact text.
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
        // While the shared worker connection is open, the change throws and the file stays
        // readable without a key.
        QVERIFY_THROWS_EXCEPTION(DbError, main->changePassword(QStringLiteral("x")));
        QVERIFY(ReadableWithoutKey(dir.databasePath()));
        worker.reset();
        // Once the worker is gone, the same change succeeds and the keyless tool can no longer
        // read the file.
        main->changePassword(QStringLiteral("x"));
        QVERIFY(!ReadableWithoutKey(dir.databasePath()));
    }

    // Rows the servers' connection wrote after the main one last read or wrote the same table
    // are copied too: the main connection's cached pages of the table are out of date by then.
    void rowsWrittenByAnotherConnectionSurvive() {
        test::TempDataDir dir;
        auto main = test::OpenFreshStation(dir.databasePath());
        auto worker = Database::Open(dir.databasePath(), QString(), OpenMode::Shared);
        const auto addCard = [](Database& database, int n) {
            database.execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo) VALUES (?, ?)"),
                             {QStringLiteral("C%1").arg(n, 4, 10, QLatin1Char('0')),
                              QStringLiteral("京A%1").arg(n)});
        };
        // Cards 1 to 20 and 22 to 30 come from the worker and only 21 from main, so main last
        // touched CardInfo before the final nine were written.
        for (int n = 1; n <= 20; ++n) {
            addCard(*worker, n);
        }
        addCard(*main, 21);
        for (int n = 22; n <= 30; ++n) {
            addCard(*worker, n);
        }
        worker.reset();
        main->changePassword(QStringLiteral("pw1"));
        main.reset();
        auto reopened = Database::Open(dir.databasePath(), QStringLiteral("pw1"), OpenMode::Shared);
        QCOMPARE(reopened->scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
        // All 30 cards are present under the new password, including the last nine the worker
        // wrote.
        QCOMPARE(reopened->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 30);
        QCOMPARE(PlateOf(*reopened, QStringLiteral("C0030")), QStringLiteral("京A30"));
    }

    // A statement left open on the connection would keep the old file alive beside the new one.
    void refusedWhileAStatementIsOpen() {
        test::TempDataDir dir;
        auto database = StationWithRows(dir.databasePath());
        {
            Statement reading = database->prepare(QStringLiteral("SELECT CardID FROM CardInfo"));
            // The statement has stepped once and is not finished when the change is tried.
            QVERIFY(reading.step());
            try {
                database->changePassword(QStringLiteral("new"));
                QFAIL("changed the password under an open statement");
            } catch (const DbError& error) {
                // The refusal carries this fixed message rather than an engine text.
                QCOMPARE(error.text(),
                         QStringLiteral("数据库仍有未结束的查询，不能修改密码。请稍后再试。"));
            }
            // The statement and the connection go on working.
            QVERIFY(reading.step());
            QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(), 50);
        }
        // With the statement destroyed at the end of the block, the change succeeds and the file
        // checks out under the new password.
        database->changePassword(QStringLiteral("new"));
        database.reset();
        QCOMPARE(CheckFile(dir.databasePath(), QStringLiteral("new")), QString());
    }

    // Statements a repository keeps prepared are let go for the change and prepared again later.
    void cachedStatementsAreReleased() {
        test::TempDataDir dir;
        auto database = StationWithRows(dir.databasePath());
        {
            link::IngestRepository cache(*database);
            // The repository reads one plate before the change and another after it, through the
            // same connection.
            QCOMPARE(cache.cardPlate(QStringLiteral("C0001")), QStringLiteral("京A1"));
            database->changePassword(QStringLiteral("new"));
            QCOMPARE(cache.cardPlate(QStringLiteral("C0002")), QStringLiteral("京A2"));
        }
        database.reset();
        QCOMPARE(CheckFile(dir.databasePath(), QStringLiteral("new")), QString());
        // No -journal is left beside the file after the change and the close.
        QVERIFY(!QFileInfo::exists(dir.databasePath() + QStringLiteral("-journal")));
    }

    // Another program reading the file (here the sqlite3 tool) keeps the file as it is.
    void refusedWhileAnotherProgramReads() {
        test::TempDataDir dir;
        auto database = StationWithRows(dir.databasePath());
        ForeignReader reader(dir.databasePath());
        // The tool has answered 50, so it has read the file and still has it open.
        QCOMPARE(reader.answer(), QStringLiteral("50"));
        try {
            database->changePassword(QStringLiteral("new"));
            QFAIL("changed the password while another program had the file open");
        } catch (const DbError& error) {
            // A fixed message that differs from the open-statement one tells this case apart.
            QCOMPARE(error.text(),
                     QStringLiteral("数据库文件正被其他程序打开，不能修改密码。请先关闭该程序。"));
        }
        // Nothing changed, and the main connection still writes.
        database->execute(QStringLiteral("UPDATE CardInfo SET Used = 1"));
        // With the tool gone, the file is still keyless and passes CheckFile, so the refused
        // change left it as it was.
        reader.quit();
        QVERIFY(ReadableWithoutKey(dir.databasePath()));
        QCOMPARE(CheckFile(dir.databasePath(), QString()), QString());

        // Now the change succeeds, writes after it go on, and the file opens only with the new
        // password.
        database->changePassword(QStringLiteral("new"));
        database->execute(QStringLiteral("UPDATE CardInfo SET Used = 0"));
        database.reset();
        QCOMPARE(CheckFile(dir.databasePath(), QStringLiteral("new")), QString());
        QVERIFY(!ReadableWithoutKey(dir.databasePath()));
    }
};

QTEST_GUILESS_MAIN(PasswordTest)
#include "PasswordTest.moc"
