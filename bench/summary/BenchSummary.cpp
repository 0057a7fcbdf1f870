// A month of 1,000,000 swipes by about 2,000 vehicles: the trip summary through
// RecordsRepository::summary next to the same GROUP BY run by the sqlite3 command-line tool on
// the same file in the same run (it cannot run our First/Last, so it takes min/max). Above the
// goal it shows why: the query plans, the sqlite3 statement run on our own connection, and
// candidate covering indexes made in this file only, with the summary statement left to the
// planner and forced onto the index, over the month and over one shift. Then writes 100,000
// detail rows through ExportDetail as .xls and .xlsx next to .csv. --quick: 20,000 swipes by 200
// vehicles, 1,000 rows exported, one run each.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "BenchRows.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"

using namespace station;
using namespace station::reports;

namespace {

// Sizes for the full run. --quick lowers all four before Fill reads them.
int gRecords = 1000000;
int gPlates = 2000;
int gRuns = 3;
int gExportRows = 100000;
// This ratio of our time to the sqlite3 tool's time separates the plain report from the extra
// diagnostics.
constexpr double kGoal = 1.5;
// gOptions is held globally because PrintRatio writes to gOptions.text.
bench::Options gOptions;

const QDateTime kMonthStart(QDate(2024, 5, 1), QTime(0, 0));
const QDateTime kMonthEnd(QDate(2024, 5, 31), QTime(23, 59, 59));
// IoDate is compared as text, inclusive at both ends, over the same span as
// kMonthStart..kMonthEnd.
const QString kMonthWhere =
    QStringLiteral("IoDate >= '2024-05-01 00:00:00' AND IoDate <= '2024-05-31 23:59:59'");
// One 12-hour day shift on May 10, used to compare plans over a short range.
const QString kShiftWhere =
    QStringLiteral("IoDate >= '2024-05-10 07:00:00' AND IoDate <= '2024-05-10 19:00:00'");
// What the sqlite3 tool runs.
const QString kCliSql = QStringLiteral(
    "SELECT PlateNo, min(CardID), min(IoDate), max(IoDate), count(*) FROM IoData WHERE %1 "
    "GROUP BY PlateNo;");
// The statement of RecordsRepository::summary; %1 an index hint, %2 the range.
const QString kOurSql = QStringLiteral(
    "SELECT PlateNo, First(CardID, ID), First(IoDate, ID), Last(IoDate, ID), count(*) FROM "
    "IoData %1 WHERE %2 GROUP BY PlateNo ORDER BY PlateNo");

// Swipes in arrival order: the running number grows with the time, vehicles drawn at random.
void Fill(db::Database& database) {
    // A fixed-seed linear congruential generator gives the same vehicles in every run, keeping 24
    // bits after shifting off the low 8. IoDate is spread evenly over the month's 2,678,399
    // seconds. With 1,000,000 rows, i = 500,000 lands at 1,339,199 s, which is 2024-05-16
    // 11:59:59.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    const qint64 span = kMonthStart.secsTo(kMonthEnd);
    db::Transaction transaction(database);
    db::Statement insert = database.prepare(QStringLiteral(
        "INSERT INTO IoData (ID, CardID, PlateNo, UserType, IoDate, Addr, AddrName, IoState, "
        "Machine, img1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < gRecords; ++i) {
        const int plate = int(next() % gPlates);
        // Addr, AddrName and Machine come from the plate, so each vehicle always uses the same
        // device. Each plate also has a single card: plate 5 gets "00000185".
        const int addr = plate % 12 + 1;
        insert.bindAll(
            {qint64(i) + 1, QStringLiteral("%1").arg(plate * 37, 8, 10, QLatin1Char('0')),
             QStringLiteral("京A%1").arg(10000 + plate), QStringLiteral("渣土车"),
             kMonthStart.addSecs(span * i / gRecords), addr, QStringLiteral("%1号机").arg(addr),
             QStringLiteral("第%1次刷卡").arg(i % 9 + 1),
             QStringLiteral("M%1").arg(addr, 4, 10, QLatin1Char('0')),
             QStringLiteral("2024/05/%1.jpg").arg(i)});
        insert.execute();
        insert.reset();
    }
    // All rows go in one transaction. The TRUNCATE checkpoint then moves the WAL into the main
    // file, so the printed file size and the sqlite3 tool both see the data there.
    transaction.commit();
    database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// Seconds of the fastest of gRuns runs (after one warm-up), or negative on failure.
template <typename Run>
double Best(Run run) {
    // The first call is an untimed warm-up. Any failing call makes the result -1; otherwise the
    // fastest of gRuns timed calls is returned.
    if (!run()) {
        return -1;
    }
    double best = 1e9;
    for (int i = 0; i < gRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run()) {
            return -1;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// The tool runs in batch mode with the file and a single statement. Output is discarded unless out
// is given. A nonzero exit or more than 10 minutes without finishing prints its stderr and returns
// false.
bool RunCli(const QString& path, const QString& sql, QString* out = nullptr) {
    QProcess sqlite;
    if (!out) {
        sqlite.setStandardOutputFile(QProcess::nullDevice());
    }
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", sqlite.readAllStandardError().constData());
        return false;
    }
    if (out) {
        *out = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }
    return true;
}

// Steps through every row of a statement on our connection.
bool RunOurs(db::Database& database, const QString& sql) {
    // Summing column 4, the count, forces every result row to be stepped. The run counts as failed
    // when the sum is 0.
    db::Statement statement = database.prepare(sql);
    qint64 rows = 0;
    while (statement.step()) {
        rows += statement.integer(4);
    }
    return rows > 0;
}

// The last column of each EXPLAIN QUERY PLAN row is its detail text. The lines are joined into one
// line.
QString OurPlan(db::Database& database, const QString& sql) {
    db::Statement plan = database.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList lines;
    while (plan.step()) {
        lines << plan.text(plan.columnCount() - 1);
    }
    return lines.join(QStringLiteral("; "));
}

// The tool prints a "QUERY PLAN" header and one line per step. The header is dropped and the lines
// joined the same way as OurPlan.
QString CliPlan(const QString& path, const QString& sql) {
    QString plan;
    RunCli(path, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, &plan);
    return plan.remove(QStringLiteral("QUERY PLAN\n"))
        .replace(QLatin1Char('\n'), QLatin1String("; "));
}

// For example, 0.9 s against 0.5 s prints "1.80x (above 1.5x)".
void PrintRatio(const char* label, double ours, double cli) {
    std::fprintf(gOptions.text, "  %-52s %7.3f s  ratio %5.2fx %s\n", label, ours, ours / cli,
                 ours / cli <= kGoal ? "(within 1.5x)" : "(above 1.5x)");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gOptions = bench::ParseOptions(argc, argv);
    if (gOptions.quick) {
        gRecords = 20000;
        gPlates = 200;
        gRuns = 1;
        gExportRows = 1000;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("tripstation.db"));
    // Any db::DbError raised by the database layer anywhere below ends the run with status 1.
    try {
        db::Database::CreateFile(path);
        {
            // The exclusive writer is closed at the end of this block. Only then is the file
            // opened shared, and the sqlite3 tool reads it.
            auto writer = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
            db::UpgradeStationTables(*writer);
            QElapsedTimer fill;
            fill.start();
            Fill(*writer);
            std::fprintf(gOptions.text,
                         "bench_summary: %d records, %d plates, May 2024; filled in %.1f s, "
                         "file %.0f MB; best of %d runs\n",
                         gRecords, gPlates, double(fill.elapsed()) / 1000,
                         double(QFileInfo(path).size()) / 1e6, gRuns);
        }
        // Opened as the report command opens it.
        auto database = db::Database::Open(path, QString(), db::OpenMode::Shared);
        RecordsRepository records(*database);
        // The filter covers the whole month; its last two fields are left empty.
        const RecordFilter month{kMonthStart, kMonthEnd, QString(), std::nullopt};
        qsizetype summaryRows = 0;
        // The lambda keeps the row count so it can be printed. It reports failure on an empty
        // summary.
        const auto summary = [&] {
            summaryRows = records.summary(month).size();
            return summaryRows > 0;
        };
        // The tool's time includes starting the sqlite3 process for each run.
        const double cli = Best([&] { return RunCli(path, kCliSql.arg(kMonthWhere)); });
        const double ours = Best(summary);
        if (cli < 0 || ours < 0) {
            return 1;
        }
        std::fprintf(gOptions.text, "summary over the month (%lld rows with the total):\n",
                     static_cast<long long>(summaryRows));
        std::fprintf(gOptions.text, "  %-52s %7.3f s\n", "sqlite3 tool, min/max", cli);
        bench::Row(gOptions, "RecordsRepository::summary over a month", ours, "s",
                   "same GROUP BY in the sqlite3 tool", cli, bench::Goal::AtMost(kGoal));
        // The plans and candidate indexes are measured only when our time is more than kGoal times
        // the tool's.
        if (ours / cli > kGoal) {
            std::fprintf(gOptions.text, "  plan, ours:    %s\n  plan, sqlite3: %s\n",
                         qPrintable(OurPlan(*database, kOurSql.arg(QString(), kMonthWhere))),
                         qPrintable(CliPlan(path, kCliSql.arg(kMonthWhere))));
            // The tool's own statement on our connection: our engine, without First/Last.
            const double same = Best([&] { return RunOurs(*database, kCliSql.arg(kMonthWhere)); });
            // Running the tool's own SQL on our connection separates the engine's time from the
            // cost of First/Last.
            PrintRatio("the sqlite3 statement on our connection", same, cli);

            // Each index alone, and the summary statement steered onto it: by INDEXED BY, or
            // by taking the date index out of play with unary plus on IoDate.
            struct Candidate {
                // index is the text after CREATE INDEX, steer labels the output, hint is the text
                // inserted into kOurSql, and plusDate selects the unary-plus rewrite of the range.
                QString index;
                QString steer;
                QString hint;  // after "FROM IoData"
                bool plusDate;
            };
            const QList<Candidate> candidates{
                {QStringLiteral("IoData_IoDate_Cover ON IoData (IoDate, PlateNo, CardID, ID)"),
                 QStringLiteral("INDEXED BY IoData_IoDate_Cover"),
                 QStringLiteral("INDEXED BY IoData_IoDate_Cover"), false},
                {QStringLiteral(
                     "IoData_PlateNo_IoDate ON IoData (PlateNo, IoDate, CardID, ID, Addr)"),
                 QStringLiteral("with +IoDate (date index off)"), QString(), true},
            };
            // Every IoDate in the condition is rewritten: "IoDate >= ... AND IoDate <= ..."
            // becomes "+IoDate >= ... AND +IoDate <= ...". The unary plus stops SQLite from using
            // an index on that column for these terms.
            const auto plus = [](QString where) {
                return where.replace(QStringLiteral("IoDate"), QStringLiteral("+IoDate"));
            };
            for (const Candidate& c : candidates) {
                // The index name is the first word of the text, such as "IoData_IoDate_Cover".
                // DROP INDEX needs it.
                const QString name = c.index.section(QLatin1Char(' '), 0, 0);
                const QString monthWhere = c.plusDate ? plus(kMonthWhere) : kMonthWhere;
                const QString shiftWhere = c.plusDate ? plus(kShiftWhere) : kShiftWhere;
                // The index is created on our connection. The sqlite3 tool is then timed again,
                // since it reads the same file.
                database->execute(QStringLiteral("CREATE INDEX ") + c.index);
                const double cliIndexed =
                    Best([&] { return RunCli(path, kCliSql.arg(kMonthWhere)); });
                std::fprintf(gOptions.text, "with INDEX %s:\n", qPrintable(c.index));
                std::fprintf(gOptions.text, "  %-52s %7.3f s   plan: %s\n", "sqlite3 tool",
                             cliIndexed, qPrintable(CliPlan(path, kCliSql.arg(kMonthWhere))));
                // The planner's-choice figure goes through records.summary, exactly as the report
                // does.
                PrintRatio("RecordsRepository::summary (planner's choice)", Best(summary),
                           cliIndexed);
                std::fprintf(gOptions.text, "    plan: %s\n",
                             qPrintable(OurPlan(*database, kOurSql.arg(QString(), kMonthWhere))));
                PrintRatio(qPrintable(QStringLiteral("summary statement ") + c.steer), Best([&] {
                               return RunOurs(*database, kOurSql.arg(c.hint, monthWhere));
                           }),
                           cliIndexed);
                std::fprintf(gOptions.text, "    plan: %s\n",
                             qPrintable(OurPlan(*database, kOurSql.arg(c.hint, monthWhere))));
                // Both the plain and the steered statements are also timed over a single shift,
                // where a date-led index reads far fewer rows.
                const double shift =
                    Best([&] { return RunOurs(*database, kOurSql.arg(QString(), kShiftWhere)); });
                const double shiftSteered =
                    Best([&] { return RunOurs(*database, kOurSql.arg(c.hint, shiftWhere)); });
                std::fprintf(gOptions.text,
                             "  one 12-hour shift: planner's choice %.3f s, steered %.3f s\n",
                             shift, shiftSteered);
                // The index is dropped, so the next candidate is measured on its own.
                database->execute(QStringLiteral("DROP INDEX ") + name);
            }
        }

        // The detail grid over the whole month: its count and first chunk, as the lazy model
        // reads them, against reading every row of the result.
        {
            // The timer is not restarted after the count, so "first" covers the count plus the
            // first 200 rows, as the grid needs both before it shows anything.
            const DetailQuery month{RecordFilter{kMonthStart, kMonthEnd, QString(), std::nullopt},
                                    std::nullopt};
            QElapsedTimer timer;
            timer.start();
            const qint64 count = records.detailCount(month);
            const double counted = timer.nsecsElapsed() / 1e9;
            db::Statement cursor = records.detailCursor(month);
            int firstRows = 0;
            while (firstRows < 200 && cursor.step()) {
                ++firstRows;
            }
            const double first = timer.nsecsElapsed() / 1e9;
            // The full read is timed alone, through a fresh cursor.
            timer.restart();
            qint64 all = 0;
            db::Statement full = records.detailCursor(month);
            while (full.step()) {
                ++all;
            }
            const double whole = timer.nsecsElapsed() / 1e9;
            std::fprintf(gOptions.text, "detail grid over %lld records:\n",
                         static_cast<long long>(count));
            std::fprintf(gOptions.text, "  %-52s %7.3f s\n", "read every row of the result", whole);
            std::fprintf(gOptions.text, "  %-52s %7.3f s\n",
                         "of which the count (for the position label)", counted);
            std::fprintf(gOptions.text, "  count + first 200 rows: %d rows held\n", firstRows);
            bench::Row(gOptions, "detail grid: count + first 200 rows", first, "s",
                       "every row of the detail query read", whole);
            // A mismatch between the count and the rows read is only reported; it does not change
            // the exit status.
            if (all != count) {
                std::fprintf(stderr, "count %lld but %lld rows\n", static_cast<long long>(count),
                             static_cast<long long>(all));
            }
        }

        // Detail export: the first 100,000 records of the month as the detail page holds them.
        QList<DetailRow> rows = records.detailRows(
            DetailQuery{RecordFilter{kMonthStart, kMonthStart.addDays(4), QString(), std::nullopt},
                        std::nullopt});
        // The detail rows cover May 1 to May 5 00:00. At about 2.68 s per swipe, that holds
        // roughly 129,000 records, above 100,000. In quick mode, about 2,580 records cover the
        // 1,000 needed.
        if (rows.size() < gExportRows) {
            std::fprintf(stderr, "only %lld detail rows\n", static_cast<long long>(rows.size()));
            return 1;
        }
        // The list is cut to exactly gExportRows, so every format writes the same rows.
        rows.resize(gExportRows);
        std::fprintf(gOptions.text, "ExportDetail, %d rows:\n", gExportRows);
        double csvRate = 0;
        // CSV comes first, so csvRate is set before the .xls and .xlsx rows are printed against
        // it.
        for (const auto& [format, name] :
             {std::pair{WorkbookFormat::Csv, ".csv"}, std::pair{WorkbookFormat::Xls, ".xls"},
              std::pair{WorkbookFormat::Xlsx, ".xlsx"}}) {
            const QString chosen = dir.filePath(QStringLiteral("detail") + QLatin1String(name));
            // written is the success test. The warm-up export must also succeed for a time to be
            // reported.
            const double seconds = Best([&] { return ExportDetail(rows, chosen, format).written; });
            if (seconds < 0) {
                std::fprintf(stderr, "export to %s failed\n", name);
                return 1;
            }
            const double rate = gExportRows / seconds;
            if (format == WorkbookFormat::Csv) {
                csvRate = rate;
                std::fprintf(gOptions.text, "  %-6s %7.3f s %10.0f rows/s\n", name, seconds, rate);
                continue;
            }
            const QByteArray figure = QByteArray("ExportDetail ") + name;
            bench::Row(gOptions, figure.constData(), rate, "rows/s", "ExportDetail .csv", csvRate);
        }
    } catch (const db::DbError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    return 0;
}
