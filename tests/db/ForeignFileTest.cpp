// Another program's SQLite file opened read-only: nothing is written beside it, a file in
// write-ahead-log mode is read from a copy with the rows still in its log.
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTest>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/ForeignFile.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::db;

namespace {

// SHA-256 of the whole file, or an empty QByteArray when the file can't be opened; equal digests
// before and after show that the bytes were not changed.
QByteArray Digest(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

}  // namespace

class ForeignFileTest : public QObject {
    Q_OBJECT

private slots:
    void rollbackJournalFileIsReadInPlace() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.db"));
        // Made in the tool's default rollback-journal mode, so ForeignFile can read it where it
        // lies.
        test::RunSqlite3(path, QStringLiteral("CREATE TABLE CardInfo (CardID TEXT); "
                                              "INSERT INTO CardInfo VALUES ('1'), ('2'), ('3');"));
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        const QByteArray digest = Digest(path);
        {
            ForeignFile file(path);
            // readsCopy() is false, so the connection is on the file itself, and a write through
            // it is still refused.
            QVERIFY(!file.readsCopy());
            QCOMPARE(
                file.database().scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(), 3);
            QVERIFY_THROWS_EXCEPTION(
                DbError,
                file.database().execute(QStringLiteral("INSERT INTO CardInfo VALUES ('4')")));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        QCOMPARE(Digest(path), digest);
    }

    // Rows still in the log are read; the folder keeps exactly the database and its -wal.
    void writeAheadLogFileIsReadFromACopy() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("Brumo.db"));
        // The script turns on write-ahead logging with automatic checkpoints off, moves the
        // table's creation into the main file with a TRUNCATE checkpoint, then adds 20 rows that
        // exist only in the -wal.
        const char script[] = R"py(
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA wal_autocheckpoint=0")
db.execute("CREATE TABLE CardInfo (CardID TEXT)")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
for i in range(1, 21):
    db.execute("INSERT INTO CardInfo VALUES (?)", ("%08d" % i,))
os._exit(0)  # no close: the rows stay in the log
)py";
        QProcess python;
        // python3 runs from a fixed path, with the script given by -c and the file path as its
        // argument.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(script), path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        // The shared-memory index is removed, so the folder holds just the main file and its -wal,
        // as the check below expects.
        QFile::remove(path + QStringLiteral("-shm"));
        const QStringList onDisk{QStringLiteral("Brumo.db"), QStringLiteral("Brumo.db-wal")};
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), onDisk);
        const QByteArray digest = Digest(path);
        const QByteArray logDigest = Digest(path + QStringLiteral("-wal"));
        {
            ForeignFile file(path);
            // A file in this mode is read through a copy; a count of 20 means the rows held only
            // in the -wal reached that copy.
            QVERIFY(file.readsCopy());
            QCOMPARE(
                file.database().scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toInt(),
                20);
            // Even while the copy is open, no file appears beside the original.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), onDisk);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), onDisk);
        // Both digests being unchanged shows that the log was not checkpointed into the original.
        QCOMPARE(Digest(path), digest);
        QCOMPARE(Digest(path + QStringLiteral("-wal")), logDigest);
    }

    // A file in write-ahead-log mode without its -wal is still not opened in place.
    void writeAheadLogModeWithoutLogIsCopied() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("t.db"));
        // The tool leaves the file in WAL mode but removes its -wal on close, so only t.db
        // remains.
        test::RunSqlite3(path, QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE T (A); "
                                              "INSERT INTO T VALUES (7);"));
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(before, QStringList{QStringLiteral("t.db")});
        {
            ForeignFile file(path);
            // The mode recorded in the file alone is enough to choose the copy.
            QVERIFY(file.readsCopy());
            QCOMPARE(file.database().scalar(QStringLiteral("SELECT A FROM T")).toInt(), 7);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    void unreadableFilesThrow() {
        test::TempDataDir dir;
        QVERIFY_THROWS_EXCEPTION(DbError, ForeignFile(dir.filePath(QStringLiteral("missing.db"))));
        const QString junk = dir.filePath(QStringLiteral("junk.db"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        // Braces are needed here: ForeignFile(junk) on its own would be parsed as declaring a
        // variable named junk.
        QVERIFY_THROWS_EXCEPTION(DbError, ForeignFile{junk});
    }
};

QTEST_GUILESS_MAIN(ForeignFileTest)
#include "ForeignFileTest.moc"
