// `tripstation import-disk` as a site's script runs it: the real program on a folder that is a
// copy of a disk, beside the station's database.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "db/Database.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;

namespace {

// The terminal number for the station row that init() registers, and the Machine value every
// imported swipe is expected to carry.
const QString kMachine = QStringLiteral("A00000000003");

// A terminal database of `rows` swipes of device `addr`, one a second from 2024-03-01 00:00:01.
void MakeDisk(const QString& folder, int addr, int rows) {
    // Built by concatenation: "%08d" and "%Y" would be taken for place markers by arg().
    test::RunSqlite3(
        QDir(folder).filePath(QStringLiteral("Brumo.db")),
        QStringLiteral("CREATE TABLE Option(Addr INTEGER); INSERT INTO Option VALUES(") +
            QString::number(addr) +
            QStringLiteral(
                ");"
                "CREATE TABLE IoData(CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate "
                "TEXT, TimesIdx INTEGER);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<") +
            QString::number(rows) +
            QStringLiteral(") INSERT INTO IoData SELECT printf('%08d',i), 'P'||i, '', "
                           "strftime('%Y%m%d%H%M%S', '2024-03-01', '+' || i || ' seconds'), i "
                           "FROM n;"));
}

}  // namespace

class ImportDiskCommandTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init() before each test function. Replacing both pointers deletes the previous
    // test's temporary folders, so each test starts from an empty station database and an empty
    // disk folder.
    void init() {
        m_data = std::make_unique<test::TempDataDir>();
        m_disk = std::make_unique<QTemporaryDir>();
        { const auto station = test::OpenFreshStation(m_data->databasePath()); }
        // Registers one terminal with Addr 3. A disk from device 3 imports, and a disk from any
        // other address is refused.
        test::RunSqlite3(m_data->databasePath(),
                         QStringLiteral("INSERT INTO Config(Machine, Name, Addr, BrushBetween, "
                                        "Class1, Class2) VALUES('%1', '三号机', 3, 8, '06:00', "
                                        "'18:00');")
                             .arg(kMachine));
    }

    // The summary on standard output; a second run reads nothing older than the moved time.
    void importsOnceAndSaysHowMany() {
        // The disk's Addr matches the registered terminal, so all 250 rows are accepted.
        MakeDisk(m_disk->path(), 3, 250);
        const test::ProgramResult first =
            test::RunProgram({QStringLiteral("import-disk"), m_disk->path(),
                              QStringLiteral("--data-dir"), m_data->path()});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QCOMPARE(first.out.trimmed(),
                 QStringLiteral("处理完成，共计导入 250/250 条(图片：0条，重复：0)。"));
        // Progress on standard error carries the same done/total count as the summary.
        QVERIFY2(first.err.contains(QStringLiteral("250/250")), qPrintable(first.err));
        // 250 distinct CardIDs shows no row was dropped or doubled, and equal MIN and MAX show
        // every row took the registered Machine.
        QCOMPARE(test::RunSqlite3(m_data->databasePath(),
                                  QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CardID), "
                                                 "MIN(Machine), MAX(Machine) FROM IoData")),
                 QStringLiteral("250|250|%1|%1").arg(kMachine));
        // The newest swipe is row 250, 250 seconds after midnight, which is 00:04:10. The stored
        // last-read time is that swipe's time.
        QCOMPARE(
            test::RunSqlite3(m_data->databasePath(), QStringLiteral("SELECT lstTime FROM Config")),
            QStringLiteral("2024-03-01 00:04:10"));

        // --data-dir now comes before the subcommand, so the options are accepted in either order.
        const test::ProgramResult second =
            test::RunProgram({QStringLiteral("--data-dir"), m_data->path(),
                              QStringLiteral("import-disk"), m_disk->path()});
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out.trimmed(),
                 QStringLiteral("处理完成，共计导入 0/0 条(图片：0条，重复：0)。"));
        QCOMPARE(
            test::RunSqlite3(m_data->databasePath(), QStringLiteral("SELECT COUNT(*) FROM IoData")),
            QStringLiteral("250"));
    }

    // A disk with photo folders only: the records rebuilt from the photos are counted.
    void photoFoldersOnlySayHowManyWereStored() {
        const QString folder = m_disk->filePath(QStringLiteral("DCIM/0301"));
        QVERIFY(QDir().mkpath(folder));
        // The picture content does not matter; only valid JPEG files named like terminal photos
        // are needed.
        QImage picture(400, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        // Each name carries a CardID and a yyyyMMddHHmmss time, followed by two further numbers.
        // The two names give two distinct records.
        for (const QString& name : {QStringLiteral("12345678_20240301083000_3_5.jpg"),
                                    QStringLiteral("12345679_20240301083100_3_1.jpg")}) {
            QVERIFY(picture.save(QDir(folder).filePath(name), "JPEG"));
        }
        const test::ProgramResult run = test::RunProgram(
            {QStringLiteral("import-disk"), m_disk->path(), QStringLiteral("--from-export"),
             QStringLiteral("--data-dir"), m_data->path()});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(),
                 QStringLiteral("处理完成，共计导入 2/2 条(图片：2条，重复：0)。"));
        QCOMPARE(
            test::RunSqlite3(m_data->databasePath(), QStringLiteral("SELECT COUNT(*) FROM IoData")),
            QStringLiteral("2"));
    }

    void refusalsEndWithStatusOne_data() {
        // The data column picks the refusal. A 7 builds a disk from an unregistered device, and a
        // 0 points at a folder that does not exist.
        QTest::addColumn<int>("addr");  // of the disk's terminal; 0: no disk folder at all
        QTest::addColumn<QString>("said");
        QTest::newRow("terminal not registered")
            << 7 << QStringLiteral("U盘中的数据来源 7 号设备(出厂编号:)。系统中未有相关配置");
        QTest::newRow("no such folder") << 0 << QStringLiteral("no such folder");
    }
    void refusalsEndWithStatusOne() {
        QFETCH(int, addr);
        QFETCH(QString, said);
        QString folder = m_disk->path();
        if (addr == 0) {
            folder += QStringLiteral("/missing");
        } else {
            // Three rows are enough, since the refusal happens before any row is read.
            MakeDisk(folder, addr, 3);
        }
        const test::ProgramResult result = test::RunProgram(
            {QStringLiteral("import-disk"), folder, QStringLiteral("--data-dir"), m_data->path()});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("tripstation import-disk: ")) &&
                     result.err.contains(said),
                 qPrintable(result.err));
        // A refusal prints nothing on standard output and stores nothing.
        QCOMPARE(result.out, QString());
        QCOMPARE(
            test::RunSqlite3(m_data->databasePath(), QStringLiteral("SELECT COUNT(*) FROM IoData")),
            QStringLiteral("0"));
    }

    // SIGTERM stops the run as the stop question does: what was stored stays, and the last-read
    // time matches it, so the next run goes on where this one ended.
    void terminationStopsTheRunAndKeepsWhatWasStored() {
        // 200000 rows keep the import running long enough to signal it in the middle.
        const int rows = 200000;
        MakeDisk(m_disk->path(), 3, rows);
        QProcess process;
        process.setProcessEnvironment(test::ProgramEnvironment());
        process.start(test::StationProgram(), {QStringLiteral("import-disk"), m_disk->path(),
                                               QStringLiteral("--data-dir"), m_data->path()});
        QString err;
        // Waits up to 60 seconds for progress to name the total ("/200000"), which shows the
        // import has started. The wait also ends if the process has already exited.
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += QString::fromLocal8Bit(process.readAllStandardError());
                return err.contains(QStringLiteral("/%1").arg(rows)) ||
                       process.state() == QProcess::NotRunning;
            },
            60000));
        ::kill(pid_t(process.processId()), SIGTERM);
        // The same 60-second limit in milliseconds.
        QVERIFY(process.waitForFinished(60000));
        err += QString::fromLocal8Bit(process.readAllStandardError());
        // A stopped run ends with status 1, like the refusals.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("数据导入被用户取消！")), qPrintable(err));
        const int stored =
            test::RunSqlite3(m_data->databasePath(), QStringLiteral("SELECT COUNT(*) FROM IoData"))
                .toInt();
        // Fewer rows than the disk holds proves the signal cut the run short. The count itself
        // varies from run to run.
        QVERIFY2(stored < rows, "the run was not stopped");

        // The follow-up run imports only rows newer than the saved last-read time. Ending with
        // exactly 200000 distinct CardIDs shows nothing was skipped and nothing was stored twice.
        const test::ProgramResult rest =
            test::RunProgram({QStringLiteral("import-disk"), m_disk->path(),
                              QStringLiteral("--data-dir"), m_data->path()});
        QVERIFY2(rest.status == 0, qPrintable(rest.err));
        QCOMPARE(
            test::RunSqlite3(m_data->databasePath(),
                             QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CardID) FROM IoData")),
            QStringLiteral("%1|%1").arg(rows));
    }

private:
    // Both folders are owned here so they outlive the program runs of one test and are removed
    // when init() replaces them.
    std::unique_ptr<test::TempDataDir> m_data;
    std::unique_ptr<QTemporaryDir> m_disk;
};

QTEST_GUILESS_MAIN(ImportDiskCommandTest)
#include "ImportDiskCommandTest.moc"
