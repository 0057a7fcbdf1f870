// Importing a terminal's own record database from a USB disk: which terminal wrote it, which
// rows are new, what is stored, which photos are copied, and what a cancel or a failure keeps.
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <atomic>

#include "DiskImportFixture.h"
#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "link/Message.h"
#include "link/PhotoStamp.h"
#include "usb/CloudStore.h"
#include "usb/DiskImport.h"

using namespace station;
using namespace station::usb;

namespace {

// Factory code of terminal number 3, used by most tests; lstTime() and pic() default to it.
const QString kMachine = QStringLiteral("A00000000003");

// A terminal database row: IoDate and TimesIdx are SQL literals, so a test can write an integer,
// a text or GBK bytes (CAST(X'..' AS TEXT)).
struct Row {
    // Written as a quoted SQL string by Quoted(), unlike plate and ioDate.
    QString card;
    QString plate;  // SQL literal
    // Quoted too, so an empty QString becomes the SQL text ''.
    QString img;
    QString ioDate;  // SQL literal
    // Default 1 shows up as 第1次刷卡 in the stored swipe text.
    QString timesIdx = QStringLiteral("1");
};

// Doubles each single quote and wraps the result in quotes, e.g. O'K becomes 'O''K', so card and
// image paths can be pasted into the INSERT text.
QString Quoted(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// Stands in for the cloud destination: it logs each record's IoDate, refuses with `error` when
// set, and otherwise writes `result` into the record's Result field.
class FakeCloud final : public CloudStore {
public:
    // Empty means every record is accepted.
    QString error;
    QString refusedCard;  // this card alone is refused with `error`
    // The tests show Result 2 counted as a duplicate and Result 0 as not accepted.
    qint64 result = 1;
    // Holds the IoDate of every record offered, refused ones included, so tests can see where a
    // run stopped.
    QStringList sent;
    // Logs the record before deciding, so a refused record is still in `sent`.
    QString storeRecord(link::Message& record, const QString&) override {
        sent << record.text(QStringLiteral("IoDate"));
        if (!error.isEmpty() &&
            (refusedCard.isEmpty() || record.text(QStringLiteral("CardID")) == refusedCard)) {
            return error;
        }
        record.set(QStringLiteral("Result"), result);
        record.set(QStringLiteral("Info"), QStringLiteral("ok"));
        return {};
    }
};

}  // namespace

class TerminalDbImportTest : public test::DiskImportFixture {
    Q_OBJECT

private:
    // Every time passed to the lastReadMoved callback, so a test can count how often the last-read
    // time moved.
    QList<QDateTime> m_moved;
    // Each (done, total) pair given to the progress callback.
    QList<QPair<int, int>> m_progress;

    // The terminal database is always Brumo.db at the root of the USB folder.
    QString brumoPath() const { return m_usb + QStringLiteral("/Brumo.db"); }

    // Runs SQL on Brumo.db through the sqlite3 helper, creating the file if it is missing, and
    // reports the tool output when it fails.
    void sqlite(const QString& sql) {
        bool ok = false;
        const QString out = test::RunSqlite3(brumoPath(), sql, &ok);
        QVERIFY2(ok, qPrintable(out));
    }
    // A terminal database with the given Option table and IoData rows.
    void makeBrumo(const QString& option, const QList<Row>& rows,
                   const QString& ioDateType = QStringLiteral("TEXT")) {
        // ID is an INTEGER PRIMARY KEY, so rows keep insertion order. ioDateType sets the IoDate
        // column type, which lets a test compare text and integer storage of the same 14 digits.
        QString sql = option + QStringLiteral(
                                   "; CREATE TABLE IoData (ID INTEGER PRIMARY KEY, CardID TEXT, "
                                   "PlateNo TEXT, imgPath TEXT, IoDate %1, TimesIdx INTEGER, "
                                   "Extra TEXT);")
                                   .arg(ioDateType);
        for (const Row& row : rows) {
            sql += QStringLiteral(
                       "INSERT INTO IoData (CardID, PlateNo, imgPath, IoDate, TimesIdx) "
                       "VALUES (%1, %2, %3, %4, %5);")
                       .arg(Quoted(row.card), row.plate, Quoted(row.img), row.ioDate, row.timesIdx);
        }
        sqlite(sql);
    }
    // Option row whose Addr 3 matches the terminal added as number 3.
    QString addr3() const {
        return QStringLiteral(
            "CREATE TABLE Option (ID INTEGER, Addr INTEGER); "
            "INSERT INTO Option VALUES (1, 3)");
    }
    using DiskImportFixture::lstTime;
    // Shorthand for kMachine. The using-declaration above keeps the base overload that takes a
    // machine code visible beside this one.
    QString lstTime() { return lstTime(kMachine); }
    // Rows in the station's own IoData table, which is where local imports land.
    int stored() { return m_db->scalar(QStringLiteral("SELECT count(*) FROM IoData")).toInt(); }

    // Where a copied photo of kMachine is expected: the picture root, then the machine code, then
    // the path relative to DCIM.
    QString pic(const QString& rel) const {
        return m_pic + QLatin1Char('/') + kMachine + QLatin1Char('/') + rel;
    }

private slots:
    // QTest runs this before every test function. Fresh collectors and callbacks are needed
    // because some tests replace m_context.progress.
    void init() {
        resetStation();
        m_moved.clear();
        m_progress.clear();
        m_context.lastReadMoved = [this](const QDateTime& t) { m_moved << t; };
        m_context.progress = [this](int done, int total) { m_progress << qMakePair(done, total); };
    }
    // Releases the station database once all tests have run.
    void cleanupTestCase() { m_db.reset(); }

    // With no Brumo.db on the disk the run ends silently, with no text and no terminal found.
    void noTerminalDatabaseIsSilent() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Silent);
        QCOMPARE(outcome.text, QString());
        QVERIFY(m_found.isEmpty());
    }

    // Two terminals exist and Addr 3 picks the second. The rows are inserted 08:30 first and
    // midnight second, yet storedRows() lists midnight first, so import goes by time and not by
    // insertion. Stored fields read card|plate|time|swipe text|machine|photo path; the missing
    // a.jpg file still keeps its path with the /mnt/mmc/DCIM/ prefix dropped, while the photo
    // count stays 0.
    void addrIdentifiesTheTerminalWithoutMachineColumn() {
        addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号"), 1);
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        makeBrumo(addr3(),
                  {{QStringLiteral("00000001"), QStringLiteral("CAST(X'BEA9413132333435' AS TEXT)"),
                    QStringLiteral("/mnt/mmc/DCIM/0301/a.jpg"), QStringLiteral("'20240301083000'"),
                    QStringLiteral("2")},
                   {QStringLiteral("00000002"), QStringLiteral("'P2'"), QString(),
                    QStringLiteral("'20240301000000'")}});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 2/2 条(图片：0条，重复：0)。"));
        QCOMPARE(storedRows(),
                 (QStringList{QStringLiteral("00000002|P2|2024-03-01 00:00:00|第1次刷卡|"
                                             "A00000000003|"),
                              QStringLiteral("00000001|京A12345|2024-03-01 08:30:00|第2次刷卡|"
                                             "A00000000003|0301/a.jpg")}));
        // The card arrives with its plate decoded from the terminal's GBK bytes.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT PlateNo FROM CardInfo WHERE CardID = ?"),
                              {QStringLiteral("00000001")})
                     .toString(),
                 QStringLiteral("京A12345"));
        // Name@last-read time before the run. A terminal never read before shows the zero
        // date-time.
        QCOMPARE(m_found, QStringList{QStringLiteral("三号@1899-12-30 00:00:00")});
        // Rows are stored in time order; the last-read time is the latest one.
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:30:00"));
        QCOMPARE(m_moved,
                 QList<QDateTime>{db::FromSqlDateTime(QStringLiteral("2024-03-01 08:30:00"))});
        // One progress call per row, with the total being the number of rows selected.
        QCOMPARE(m_progress, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));
    }

    // A Machine column, in any letter case, names the terminal whatever Addr says.
    void machineColumnWinsOverAddr_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // %1 receives the unknown code; a NULL code leaves it empty.
        const QString unknown = QStringLiteral(
            "U盘中的数据来源 3 号设备(出厂编号:%1)。系统中未有相关配置，请添加指定的设备信息!");
        // The lowercase code still matches A00000000009, and the check below expects the stored
        // Machine in upper case.
        QTest::newRow("known") << "Machine"
                               << "'a00000000009'" << int(ImportOutcome::Kind::Finished)
                               << QString();
        QTest::newRow("upper case column")
            << "MACHINE"
            << "'A00000000009'" << int(ImportOutcome::Kind::Finished) << QString();
        QTest::newRow("unknown code") << "machine"
                                      << "'B12345678901'" << int(ImportOutcome::Kind::Refused)
                                      << unknown.arg(QStringLiteral("B12345678901"));
        QTest::newRow("null code")
            << "Machine"
            << "NULL" << int(ImportOutcome::Kind::Refused) << unknown.arg(QString());
    }
    // Terminal 3 matches Addr, but the Machine column must decide. A refusal stores nothing and
    // finds no terminal. Otherwise the row and the last-read time belong to terminal 9, and
    // terminal 3's time stays empty.
    void machineColumnWinsOverAddr() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QString, text);
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        addTerminal(QStringLiteral("A00000000009"), QStringLiteral("九号"), 9);
        makeBrumo(QStringLiteral("CREATE TABLE Option (Addr TEXT, %1 TEXT); "
                                 "INSERT INTO Option VALUES ('3', %2)")
                      .arg(column, value),
                  {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(),
                    QStringLiteral("'20240301083000'")}});
        const ImportOutcome outcome = run();
        QCOMPARE(int(outcome.kind), kind);
        if (outcome.kind == ImportOutcome::Kind::Refused) {
            QCOMPARE(outcome.text, text);
            QCOMPARE(stored(), 0);
            QVERIFY(m_found.isEmpty());
        } else {
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT Machine FROM IoData")).toString(),
                     QStringLiteral("A00000000009"));
            QCOMPARE(lstTime(QStringLiteral("A00000000009")),
                     QStringLiteral("2024-03-01 08:30:00"));
            QCOMPARE(lstTime(), QString());
        }
    }

    // Addr '3a' is not a whole number, so it is read as 0 with an empty code, and the run is
    // refused although terminal 3 exists. No rows are needed to reach that refusal.
    void addrThatIsNoNumberCountsAsZero() {
        makeBrumo(
            QStringLiteral("CREATE TABLE Option (Addr TEXT); INSERT INTO Option VALUES ('3a')"),
            {});
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        QCOMPARE(
            outcome.text,
            QStringLiteral("U盘中的数据来源 0 号设备(出厂编号:)。系统中未有相关配置，请添加指定"
                           "的设备信息!"));
    }

    // The row of the last-read second is not read again, the next second is; a text column
    // compares as text and an integer column as a number, both against the 14 digits.
    void rowsAfterTheLastReadSecond_data() {
        // Each row gives the IoDate column type and the quote used around the digits in that type.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("quote");
        QTest::newRow("text column") << "TEXT"
                                     << "'";
        QTest::newRow("integer column") << "INTEGER"
                                        << "";
    }
    // Starting from last-read 08:30:00: the row at 08:30:00 equals it and is skipped, 08:30:01 is
    // taken, and 2024-02-29 23:59:59 is older. Only that one row is counted in both the done and
    // the total figures.
    void rowsAfterTheLastReadSecond() {
        QFETCH(QString, type);
        QFETCH(QString, quote);
        addTerminal(kMachine, QStringLiteral("三号"), 3, QStringLiteral("2024-03-01 08:30:00"));
        // Wraps the digits in the current quote, giving either a text literal or a bare integer.
        auto at = [&](const char* digits) -> QString {
            return quote + QLatin1String(digits) + quote;
        };
        makeBrumo(
            addr3(),
            {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(), at("20240301083000")},
             {QStringLiteral("00000002"), QStringLiteral("'P'"), QString(), at("20240301083001")},
             {QStringLiteral("00000003"), QStringLiteral("'P'"), QString(), at("20240229235959")}},
            type);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 1/1 条(图片：0条，重复：0)。"));
        QCOMPARE(m_found, QStringList{QStringLiteral("三号@2024-03-01 08:30:00")});
        QCOMPARE(
            storedRows(),
            QStringList{QStringLiteral("00000002|P|2024-03-01 08:30:01|第1次刷卡|A00000000003|")});
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:30:01"));

        // Read again: nothing is newer than the moved last-read time.
        m_progress.clear();
        const ImportOutcome again = run();
        QCOMPARE(again.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(again.text, QStringLiteral("处理完成，共计导入 0/0 条(图片：0条，重复：0)。"));
        // No row qualifies, so progress is never called, and the total in the text is 0.
        QVERIFY(m_progress.isEmpty());
        QCOMPARE(stored(), 1);
    }

    // A time that is not 14 digits becomes the zero date-time and is stored with it.
    void malformedTimeIsStoredAsZeroTime() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        makeBrumo(addr3(), {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'2024030108300'")}});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 1/1 条(图片：0条，重复：0)。"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT IoDate FROM IoData")).toString(),
                 QStringLiteral("1899-12-30 00:00:00"));
    }

    // A record already stored counts as a duplicate and still moves the last-read time.
    void duplicatesAreCounted() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        makeBrumo(addr3(), {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'20240301083000'")},
                            {QStringLiteral("00000002"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'20240301083005'")}});
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        m_db->execute(QStringLiteral("UPDATE Config SET lstTime = NULL"));
        const ImportOutcome again = run();
        QCOMPARE(again.text, QStringLiteral("处理完成，共计导入 0/2 条(图片：0条，重复：2)。"));
        QCOMPARE(again.duplicates, 2);
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:30:05"));
        QCOMPARE(stored(), 2);
    }

    // One photo or both: the record counts once; the second goes to ".png"; the stamp is the
    // plate followed by the swipe text.
    void photosAreStampedAndCountedPerRecord() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        writeJpeg(dcim(QStringLiteral("0301/one.jpg")), Qt::darkGreen);
        writeJpeg(dcim(QStringLiteral("0301/two.jpg")), Qt::darkBlue);
        writeJpeg(dcim(QStringLiteral("0301/two.jpeg")), Qt::darkRed);
        makeBrumo(
            addr3(),
            {{QStringLiteral("00000001"), QStringLiteral("CAST(X'BEA9413132333435' AS TEXT)"),
              QStringLiteral("/mnt/mmc/DCIM/0301/one.jpg"), QStringLiteral("'20240301083000'"),
              QStringLiteral("3")},
             {QStringLiteral("00000002"), QStringLiteral("'P2'"),
              QStringLiteral("/mnt/mmc/DCIM/0301/two.jpg"), QStringLiteral("'20240301083001'")},
             {QStringLiteral("00000003"), QStringLiteral("'P3'"),
              QStringLiteral("/mnt/mmc/DCIM/0301/missing.jpg"),
              QStringLiteral("'20240301083002'")}});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 3/3 条(图片：2条，重复：0)。"));
        QCOMPARE(outcome.photos, 2);
        QVERIFY(QFileInfo::exists(pic(QStringLiteral("0301/one.jpg"))));
        QVERIFY(!QFileInfo::exists(pic(QStringLiteral("0301/one.png"))));
        QVERIFY(QFileInfo::exists(pic(QStringLiteral("0301/two.jpg"))));
        QVERIFY(QFileInfo::exists(pic(QStringLiteral("0301/two.png"))));
        QVERIFY(!QFileInfo::exists(pic(QStringLiteral("0301/missing.jpg"))));
        // TimesIdx 3 gives the swipe text 第3次刷卡.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT IoState FROM IoData WHERE CardID = ?"),
                              {QStringLiteral("00000001")})
                     .toString(),
                 QStringLiteral("第3次刷卡"));

        // The same picture stamped with the expected text, and with another one.
        const QString expected = m_dir.filePath(QStringLiteral("expected.jpg"));
        const QString other = m_dir.filePath(QStringLiteral("other.jpg"));
        QVERIFY(link::StampPhotoFile(dcim(QStringLiteral("0301/one.jpg")), expected,
                                     QStringLiteral("京A12345第3次刷卡")));
        QVERIFY(link::StampPhotoFile(dcim(QStringLiteral("0301/one.jpg")), other,
                                     QStringLiteral("京A12345第4次刷卡")));
        const QImage copied(pic(QStringLiteral("0301/one.jpg")));
        QVERIFY(QImage(other) != QImage(expected));  // the stamp shows in the picture
        QCOMPARE(copied, QImage(expected));
        // The second photo is a stamped JPEG of the second camera's picture.
        const QImage second(pic(QStringLiteral("0301/two.png")), "JPEG");
        QVERIFY(!second.isNull());
        QVERIFY(qRed(second.pixel(2, 100)) > 100 && qBlue(second.pixel(2, 100)) < 60);
    }

    // A photo path that climbs out of DCIM is neither read nor written, and is counted.
    void photoPathsOutsideTheirFoldersAreRefused() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        writeJpeg(m_usb + QStringLiteral("/secret.jpg"), Qt::white);
        writeJpeg(m_dir.filePath(QStringLiteral("outside/x.jpg")), Qt::white);
        QVERIFY(QDir().mkpath(dcim(QString())));
        // QFile::link makes a symbolic link, so DCIM/linked resolves to the outside folder.
        QVERIFY(
            QFile::link(m_dir.filePath(QStringLiteral("outside")), dcim(QStringLiteral("linked"))));
        makeBrumo(
            addr3(),
            {{QStringLiteral("00000001"), QStringLiteral("'P'"),
              QStringLiteral("/mnt/mmc/DCIM/../secret.jpg"), QStringLiteral("'20240301083000'")},
             {QStringLiteral("00000002"), QStringLiteral("'P'"),
              QStringLiteral("/mnt/mmc/DCIM/0301/..\\..\\..\\secret.jpg"),
              QStringLiteral("'20240301083001'")},
             {QStringLiteral("00000003"), QStringLiteral("'P'"),
              QStringLiteral("/mnt/mmc/DCIM/linked/x.jpg"), QStringLiteral("'20240301083002'")}});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 3/3 条(图片：0条，重复：0)。"
                                              "（跳过不安全的照片路径：3）"));
        QCOMPARE(outcome.skipped, 3);
        QCOMPARE(stored(), 3);  // the records themselves are kept
        // No copy may appear at the picture root, under the machine's linked folder, or beside
        // m_dir.
        QVERIFY(!QFileInfo::exists(m_pic + QStringLiteral("/secret.jpg")));
        QVERIFY(!QFileInfo::exists(m_pic + QStringLiteral("/") + kMachine +
                                   QStringLiteral("/linked/x.jpg")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("secret.jpg"))));
    }

    // Cancel is tested before every row, the first included; what was handled stays stored with
    // the last-read time in step.
    void cancelKeepsWhatWasHandled_data() {
        QTest::addColumn<int>("cancelAfter");
        QTest::newRow("before the first") << 0;
        QTest::newRow("after three") << 3;
    }
    // Ten rows, 08:30:00 to 08:30:09, one per second. With cancelAfter 3 the rows at :00, :01 and
    // :02 are stored and the fourth is never handled, so lstTime is 08:30:02 (cancelAfter - 1).
    // With 0 nothing is stored and lstTime stays empty.
    void cancelKeepsWhatWasHandled() {
        QFETCH(int, cancelAfter);
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        QList<Row> rows;
        for (int i = 0; i < 10; ++i) {
            rows << Row{QStringLiteral("0000000%1").arg(i), QStringLiteral("'P'"), QString(),
                        QStringLiteral("'2024030108300%1'").arg(i)};
        }
        makeBrumo(addr3(), rows);
        m_cancel = cancelAfter == 0;
        // Replaces the recording callback from init(), so m_progress stays empty in this test.
        m_context.progress = [&](int done, int) {
            if (done == cancelAfter) {
                m_cancel = true;
            }
        };
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QCOMPARE(outcome.text, QStringLiteral("数据导入被用户取消！"));
        QCOMPARE(stored(), cancelAfter);
        QCOMPARE(lstTime(), cancelAfter == 0
                                ? QString()
                                : QStringLiteral("2024-03-01 08:30:0%1").arg(cancelAfter - 1));
    }

    // Many batches: every row once, in order, the last-read time at the last row.
    void largeImportGoesThroughEveryBatch() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        const int rows = 1234;
        sqlite(addr3() +
               QStringLiteral(
                   "; CREATE TABLE IoData (CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate TEXT, "
                   "TimesIdx INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO IoData SELECT printf('%08d', i), 'P', '', "
                   "strftime('%Y%m%d%H%M%S', '2024-03-01 00:00:00', '+' || i || ' seconds'), i "
                   "FROM n;")
                   .arg(rows));
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text,
                 QStringLiteral("处理完成，共计导入 %1/%1 条(图片：0条，重复：0)。").arg(rows));
        QCOMPARE(stored(), rows);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(DISTINCT CardID) FROM IoData")).toInt(),
                 rows);
        QCOMPARE(lstTime(), db::ToSqlDateTime(
                                db::FromSqlDateTime(QStringLiteral("2024-03-01")).addSecs(rows)));
        QCOMPARE(m_progress.size(), rows);
        QCOMPARE(m_progress.last(), qMakePair(rows, rows));
        // At least three moves shows the last-read time is written during the run, not only at its
        // end.
        QVERIFY(m_moved.size() >= 3);  // moved batch by batch, not once at the end
    }

    // The terminal's file is only read: not changed, no journal beside it, also when read-only.
    void terminalDatabaseIsOnlyRead() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        makeBrumo(addr3(), {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'20240301083000'")}});
        QFile file(brumoPath());
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before =
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        file.close();
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
        QCOMPARE(QDir(m_usb).entryList(QDir::Files), QStringList{QStringLiteral("Brumo.db")});
    }

    // A terminal that keeps its database in write-ahead-log mode leaves Brumo.db and its -wal on
    // the disk, rows still in the log. They are read, and nothing is added to the disk (reading
    // such a file in place would create its -shm there).
    void writeAheadLogIsReadWithoutWritingToTheDisk() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        const char script[] = R"py(
import os, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA wal_autocheckpoint=0")
db.execute("CREATE TABLE Option (Addr INTEGER)")
db.execute("INSERT INTO Option VALUES (3)")
db.execute("CREATE TABLE IoData (CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate TEXT, TimesIdx INTEGER)")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
for i in range(1, 21):
    db.execute("INSERT INTO IoData VALUES (?, 'P', '', ?, ?)", ("%08d" % i, "202403010830%02d" % i, i))
os._exit(0)  # no close: the rows stay in the log
)py";
        // Needs /usr/bin/python3 and allows it 30 seconds to finish.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(script), brumoPath()});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        // Dropped so the disk holds only the two files a copied database would bring.
        QFile::remove(brumoPath() + QStringLiteral("-shm"));  // not copied with the database
        const QStringList onDisk{QStringLiteral("Brumo.db"), QStringLiteral("Brumo.db-wal")};
        // QDir lists by name, so the order is Brumo.db then Brumo.db-wal, both before and after
        // the run.
        QCOMPARE(QDir(m_usb).entryList(QDir::Files), onDisk);

        const ImportOutcome outcome = run();
        QVERIFY2(outcome.kind == ImportOutcome::Kind::Finished, qPrintable(outcome.text));
        QCOMPARE(outcome.imported, 20);
        QCOMPARE(QDir(m_usb).entryList(QDir::Files), onDisk);
    }

    // An unreadable terminal database ends the run with the engine's text.
    void engineErrorsEndTheRun_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::newRow("no IoData") << QStringLiteral(
                                          "CREATE TABLE Option (Addr INTEGER); "
                                          "INSERT INTO Option VALUES (3)")
                                   << QStringLiteral("no such table: IoData");
        QTest::newRow("no Option") << QStringLiteral("CREATE TABLE IoData (IoDate TEXT)")
                                   << QStringLiteral("no such table: Option");
        QTest::newRow("no Addr") << QStringLiteral(
                                        "CREATE TABLE Option (Name TEXT); "
                                        "INSERT INTO Option VALUES ('x')")
                                 << QStringLiteral("Item cannot be found: Addr");
        // IoData exists but lacks PlateNo, so the failure comes from reading rows, not from
        // finding the terminal.
        QTest::newRow("missing column")
            << QStringLiteral(
                   "CREATE TABLE Option (Addr INTEGER); INSERT INTO Option VALUES (3);"
                   "CREATE TABLE IoData (CardID TEXT, IoDate TEXT)")
            << QStringLiteral("no such column: PlateNo");
    }
    void engineErrorsEndTheRun() {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        sqlite(sql);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QCOMPARE(outcome.text, text);
        QCOMPARE(stored(), 0);
    }

    // 4096 'x' bytes carry no SQLite header, so opening or reading fails and the run reports the
    // engine's "not a database" text.
    void notADatabaseEndsTheRun() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        QFile file(brumoPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QVERIFY2(outcome.text.contains(QStringLiteral("not a database")), qPrintable(outcome.text));
    }

    // To the cloud: records go there instead of IoData; the last-read time follows each accepted
    // record; a cloud error ends the run at that record.
    void cloudDestination() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        makeBrumo(addr3(), {{QStringLiteral("00000001"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'20240301083000'")},
                            {QStringLiteral("00000002"), QStringLiteral("'P'"), QString(),
                             QStringLiteral("'20240301083001'")}});
        FakeCloud cloud;
        cloud.result = 2;
        m_context.destination = ImportDestination::Cloud;
        m_context.cloud = &cloud;
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 0/2 条(图片：0条，重复：2)。"));
        QCOMPARE(stored(), 0);
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:30:01"));

        m_db->execute(QStringLiteral("UPDATE Config SET lstTime = NULL"));
        cloud.error = QStringLiteral("不能连接到云平台！");
        cloud.sent.clear();
        const ImportOutcome failed = run();
        QCOMPARE(failed.kind, ImportOutcome::Kind::Failed);
        QCOMPARE(failed.text, QStringLiteral("不能连接到云平台！"));
        // Only the first record was offered before the error ended the run.
        QCOMPARE(cloud.sent, QStringList{QStringLiteral("2024-03-01 08:30:00")});
        QCOMPARE(lstTime(), QString());

        // "Result" 0: the record is not accepted and the time stays.
        cloud.error.clear();
        cloud.result = 0;
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        QCOMPARE(lstTime(), QString());
    }

    // Records sharing a second with one the cloud refused are sent again by the next run: the
    // last-read time never passes a second whose records were not all accepted.
    void cloudRunStoppedInsideASecondSendsTheRestNextTime() {
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        QList<Row> rows;
        for (int i = 1; i <= 6; ++i) {
            rows.append({QStringLiteral("0000000%1").arg(i), QStringLiteral("'P'"), QString(),
                         QStringLiteral("'2024030108300%1'").arg((i + 1) / 2)});
        }
        makeBrumo(addr3(), rows);
        FakeCloud cloud;
        cloud.error = QStringLiteral("云存储不成功！暂时拒绝, 设备编号: %1").arg(kMachine);
        cloud.refusedCard = QStringLiteral("00000004");  // second of the pair at 08:30:02
        m_context.destination = ImportDestination::Cloud;
        m_context.cloud = &cloud;
        QCOMPARE(run().kind, ImportOutcome::Kind::Failed);
        // Kept below :02 because card 3 at :02 was accepted but card 4 at the same second was not.
        QVERIFY2(lstTime() < QStringLiteral("2024-03-01 08:30:02"), qPrintable(lstTime()));

        cloud.error.clear();
        cloud.sent.clear();
        const ImportOutcome rest = run();
        QCOMPARE(rest.kind, ImportOutcome::Kind::Finished);
        QVERIFY2(cloud.sent.contains(QStringLiteral("2024-03-01 08:30:02")),
                 qPrintable(cloud.sent.join(u',')));
        // The second run ends with the pair at :03, which is where lstTime lands.
        QCOMPARE(cloud.sent.last(), QStringLiteral("2024-03-01 08:30:03"));
        QCOMPARE(lstTime(), QStringLiteral("2024-03-01 08:30:03"));
    }

    // With fromExportFile set and no Export.cmd on the disk, the run is refused with the missing
    // file's full path, even though Brumo.db is there.
    void exportFileChoiceWithoutItsImportFindsNoFile() {
        m_context.fromExportFile = true;
        makeBrumo(addr3(), {});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        QCOMPARE(outcome.text,
                 QStringLiteral("文件不存在！") + m_usb + QStringLiteral("/Export.cmd"));
    }

    // A run stopped just after a batch or in the middle of one, then a second run: every row is
    // stored exactly once, also when rows share a second across a batch's edge and when the
    // terminal's rows are not in time order.
    void stoppedRunThenSecondRunStoresEveryRowOnce_data() {
        QTest::addColumn<QString>("secondOfRow");  // SQL expression of the row number i
        QTest::addColumn<int>("stopAfter");
        const QString sameSecond = QStringLiteral("(i - 1) / 3");
        const QString shuffled = QStringLiteral("(i * 389 % 1000) / 2");
        QTest::newRow("same second, after a batch") << sameSecond << 500;
        QTest::newRow("same second, mid-batch") << sameSecond << 700;
        QTest::newRow("shuffled, after a batch") << shuffled << 500;
        QTest::newRow("shuffled, mid-batch") << shuffled << 700;
    }
    void stoppedRunThenSecondRunStoresEveryRowOnce() {
        QFETCH(QString, secondOfRow);
        QFETCH(int, stopAfter);
        addTerminal(kMachine, QStringLiteral("三号"), 3);
        sqlite(addr3() +
               QStringLiteral(
                   "; CREATE TABLE IoData (CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate TEXT, "
                   "TimesIdx INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                   "INSERT INTO IoData SELECT printf('%08d', i), 'P', '', strftime('%Y%m%d%H%M%S', "
                   "'2024-03-01 08:00:00', '+' || (%1) || ' seconds'), 1 FROM n;")
                   .arg(secondOfRow));
        // Sets the cancel flag once the stopAfter-th row has been reported.
        m_context.progress = [&](int done, int) {
            if (done == stopAfter) {
                m_cancel = true;
            }
        };
        QCOMPARE(run().text, QStringLiteral("数据导入被用户取消！"));
        const int afterStop = stored();
        // The check accepts anything from 500 to stopAfter rows kept after the stop.
        QVERIFY2(afterStop >= 500 && afterStop <= stopAfter,
                 qPrintable(QString::number(afterStop)));

        // Clears the flag and the callback so the second run reads to the end.
        m_cancel = false;
        m_context.progress = {};
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        QCOMPARE(stored(), 1000);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(DISTINCT CardID) FROM IoData")).toInt(),
                 1000);
        // After both runs the last-read time must equal the latest stored time, also when rows
        // arrived out of time order.
        QCOMPARE(lstTime(),
                 m_db->scalar(QStringLiteral("SELECT max(IoDate) FROM IoData")).toString());
    }
};

// Builds main() for this QTest class. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TerminalDbImportTest)
#include "TerminalDbImportTest.moc"
