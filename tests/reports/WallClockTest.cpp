// Stored times are wall-clock texts: a swipe inside the hour that New York skips on
// 2024-03-10 (02:00 to 03:00) keeps its time in every read, search, export and picker, and in
// the report command, whatever the machine's zone. The whole executable runs under that zone.
#include <freexl.h>

#include <QDateEdit>
#include <QProcess>
#include <QTest>
#include <QTimeEdit>
#include <ctime>

#include "SpreadsheetReaders.h"
#include "common/TextHelpers.h"
#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "reports/ui/RecordRangeBar.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {

const QByteArray kZone = "America/New_York";
const QDate kSpringForward(2024, 3, 10);
const QString kSkipped = QStringLiteral("2024-03-10 02:30:00");

// Before, inside and after the skipped hour, one plate each.
const QList<std::pair<QString, QString>> kSwipes{{"00000001", "2024-03-10 01:59:59"},
                                                 {"00000002", "2024-03-10 02:30:00"},
                                                 {"00000003", "2024-03-10 03:00:00"}};

QString Text(const QDateTime& value) {
    return db::ToSqlDateTime(value);
}

}  // namespace

class WallClockTest : public QObject {
    Q_OBJECT

private:
    test::TempDataDir m_station;

    RecordFilter skippedHour() const {
        RecordFilter filter;
        filter.start = db::WallClock(kSpringForward, QTime(2, 0, 0));
        filter.end = db::WallClock(kSpringForward, QTime(2, 59, 59));
        return filter;
    }

private slots:
    void initTestCase() {
        qputenv("TZ", kZone);
        tzset();
        // The zone is in effect: under it the local clock has no 02:30 on that day.
        QVERIFY(!QDateTime(kSpringForward, QTime(2, 30)).isValid());

        auto database = test::OpenFreshStation(m_station.databasePath());
        for (const auto& [card, time] : kSwipes) {
            database->execute(QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate, Addr, "
                                             "IoState) VALUES (?, ?, ?, 1, '1')"),
                              {card, QString(QStringLiteral("京A") + card.right(1)), time});
        }
    }

    // The engine helpers read, compare and write the time as it is stored.
    void engineKeepsTheTime() {
        auto database =
            db::Database::Open(m_station.databasePath(), QString(), db::OpenMode::Shared);
        db::Statement row = database->prepare(
            QStringLiteral("SELECT IoDate, CDate(IoDate) FROM IoData WHERE CardID = '00000002'"));
        QVERIFY(row.step());
        QVERIFY(row.dateTime(0).isValid());
        QCOMPARE(Text(row.dateTime(0)), kSkipped);
        QCOMPARE(row.text(1), kSkipped);
        QCOMPARE(Text(db::FromSqlDateTime(kSkipped)), kSkipped);
        QCOMPARE(Text(ParseCompactTime(QStringLiteral("20240310023000"))), kSkipped);
        // A bound date-time is stored as its own text.
        QCOMPARE(database
                     ->scalar(QStringLiteral("SELECT CAST(? AS TEXT)"),
                              {db::WallClock(kSpringForward, QTime(2, 30))})
                     .toString(),
                 kSkipped);
        // Spans are wall-clock spans: the day of the jump still has 24 hours.
        QCOMPARE(db::WallClock(kSpringForward, QTime(0, 0))
                     .secsTo(db::WallClock(kSpringForward.addDays(1), QTime(0, 0))),
                 24 * 3600);
    }

    void searchesAndExportsKeepTheTime() {
        auto database =
            db::Database::Open(m_station.databasePath(), QString(), db::OpenMode::Shared);
        RecordsRepository repository(*database);
        const QList<DetailRow> detail = repository.detailRows(DetailQuery{skippedHour(), {}});
        QCOMPARE(detail.size(), 1);
        QCOMPARE(Text(detail[0].ioDate), kSkipped);

        const QList<SummaryRow> summary = repository.summary(skippedHour());
        QCOMPARE(summary.size(), 2);  // the plate, then the total over the searched range
        QCOMPARE(Text(summary[0].firstSwipe), kSkipped);
        QCOMPARE(Text(summary[0].lastSwipe), kSkipped);
        QCOMPARE(Text(summary[1].firstSwipe), QStringLiteral("2024-03-10 02:00:00"));
        QCOMPARE(Text(summary[1].lastSwipe), QStringLiteral("2024-03-10 02:59:59"));

        // Read back by independent readers: FreeXL for the workbook, Python for the CSV.
        test::TempDataDir out;
        QVERIFY(
            ExportDetail(detail, out.filePath(QStringLiteral("detail.xls")), WorkbookFormat::Xls)
                .written);
        QList<test::XlsSheet> sheets;
        QString error;
        QVERIFY2(
            test::ReadXlsWithFreeXl(out.filePath(QStringLiteral("detail.XLS")), &sheets, &error),
            qPrintable(error));
        QCOMPARE(sheets.value(0).cells.value(1).value(2).text, kSkipped);

        QVERIFY(
            ExportSummary(summary, out.filePath(QStringLiteral("summary.csv")), WorkbookFormat::Csv)
                .written);
        QList<QStringList> rows;
        QVERIFY2(
            test::ReadCsvWithPython(out.filePath(QStringLiteral("summary.csv")), &rows, &error),
            qPrintable(error));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].mid(2, 2), QStringList({kSkipped, kSkipped}));
        QCOMPARE(rows[2].mid(2, 2), QStringList({"2024-03-10 02:00:00", "2024-03-10 02:59:59"}));
    }

    // The pickers give the times they show.
    void rangeBarGivesTheShownTimes() {
        ui::RecordRangeBar bar(ui::RangeBarNames{});
        bar.setRange(ShiftRange{kSpringForward, QTime(2, 0, 0), kSpringForward, QTime(2, 59, 59)});
        QCOMPARE(Text(bar.start()), QStringLiteral("2024-03-10 02:00:00"));
        QCOMPARE(Text(bar.end()), QStringLiteral("2024-03-10 02:59:59"));
        QCOMPARE(bar.start().secsTo(bar.end()), 3599);
    }

    // The command line takes the skipped hour as it takes any other, and finds its record.
    void reportCommandTakesTheSkippedHour() {
        test::TempDataDir out;
        const QString csv = out.filePath(QStringLiteral("detail.csv"));
        QProcessEnvironment environment = test::ProgramEnvironment();
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(kZone));
        const test::ProgramResult result = test::RunProgram(
            {QStringLiteral("report"), QStringLiteral("detail"), QStringLiteral("--from"),
             QStringLiteral("2024-03-10 02:00:00"), QStringLiteral("--to"),
             QStringLiteral("2024-03-10 02:59:59"), QStringLiteral("--out"), csv,
             QStringLiteral("--data-dir"), m_station.path()},
            environment);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QList<QStringList> rows;
        QString error;
        QVERIFY2(test::ReadCsvWithPython(csv, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].value(0), QStringLiteral("00000002"));
        QCOMPARE(rows[1].value(2), kSkipped);
    }
};

QTEST_MAIN(WallClockTest)
#include "WallClockTest.moc"
