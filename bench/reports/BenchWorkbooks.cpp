// Writes the same 100,000 rows × 10 columns (texts with Chinese, numbers, date-times, empty
// cells) as .csv, .xls and .xlsx and prints each writer's rows per second next to the CSV
// writer's, measured in the same run. Best of three runs per format; --quick: 5,000 rows, one run.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchRows.h"
#include "reports/WorkbookWriter.h"

using namespace station::reports;

namespace {

// Defaults for the full run. --quick lowers both before Rows reads gRows.
int gRows = 100000;
int gRuns = 3;

// All rows are built once, before any timing, so generating them is never counted. Column order
// matches the headers. Every third row (i % 3 == 0) leaves the remark empty. The card column is i
// × 13 mod 10^8 padded to 8 digits, so i = 7 gives "00000091". Date-times are 29 s apart from
// 06:00.
QList<QVariantList> Rows() {
    static const QString kNames = QStringLiteral("张王李赵刘陈杨黄周吴");
    const QDateTime start(QDate(2024, 1, 1), QTime(6, 0));
    QList<QVariantList> rows;
    rows.reserve(gRows);
    for (int i = 0; i < gRows; ++i) {
        rows.append({i + 1, QStringLiteral("京A%1").arg(10000 + i % 5000),
                     QString(kNames.mid(i % 10, 1) + QStringLiteral("师傅")),
                     QStringLiteral("%1").arg(i * 13 % 100000000, 8, 10, QLatin1Char('0')),
                     start.addSecs(qint64(i) * 29), qint64(i % 9), i * 0.25 + 10.5,
                     i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("砂石 %1 车次").arg(i % 40)),
                     QStringLiteral("%1号设备").arg(i % 12 + 1, 2, 10, QLatin1Char('0')), i * 1.5});
    }
    return rows;
}

// Seconds for one complete write, or a negative value on failure.
double WriteOnce(WorkbookFormat format, const QString& path, const QStringList& headers,
                 const QList<QVariantList>& rows) {
    // The timer also covers creating the writer, opening the file and finish, so file setup and
    // the final write are part of each figure.
    QElapsedTimer timer;
    timer.start();
    const auto writer = WorkbookWriter::Create(format);
    // ok short-circuits: after the first failure, no further rows are written, and the error text
    // is reported once.
    bool ok = writer->open(path) && writer->beginSheet(QStringLiteral("行程明细"), headers);
    for (const QVariantList& row : rows) {
        ok = ok && writer->writeRow(row);
    }
    ok = ok && writer->finish();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer->errorText()));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::ParseOptions(argc, argv);
    if (options.quick) {
        gRows = 5000;
        gRuns = 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QStringList headers{QStringLiteral("序号"),     QStringLiteral("车牌"),
                              QStringLiteral("司机"),     QStringLiteral("卡号"),
                              QStringLiteral("刷卡时间"), QStringLiteral("趟数"),
                              QStringLiteral("重量"),     QStringLiteral("备注"),
                              QStringLiteral("设备"),     QStringLiteral("金额")};
    const QList<QVariantList> rows = Rows();

    struct Result {
        const char* name;
        WorkbookFormat format;
        double seconds = 0;
        qint64 bytes = 0;
    };
    // CSV is listed first. main reads results[0] as the baseline.
    Result results[] = {{".csv", WorkbookFormat::Csv},
                        {".xls", WorkbookFormat::Xls},
                        {".xlsx", WorkbookFormat::Xlsx}};
    for (Result& r : results) {
        const QString path = dir.filePath(QStringLiteral("bench") + QLatin1String(r.name));
        for (int run = 0; run < gRuns; ++run) {
            const double seconds = WriteOnce(r.format, path, headers, rows);
            if (seconds < 0) {
                return 1;
            }
            // Each run overwrites the same file, and the fastest run is kept. The size is read
            // from the last run's file.
            r.seconds = run == 0 ? seconds : std::min(r.seconds, seconds);
        }
        r.bytes = QFileInfo(path).size();
    }

    const double csvRate = gRows / results[0].seconds;
    std::fprintf(options.text,
                 "bench_workbooks: %d rows x 10 columns, best of %d runs; baseline: the CSV "
                 "writer, %.0f rows/s, %.1f MB\n",
                 gRows, gRuns, csvRate, double(results[0].bytes) / 1e6);
    // CSV is the baseline, so it gets only the header line and no comparison row.
    for (const Result& r : results) {
        if (r.format == WorkbookFormat::Csv) {
            continue;
        }
        std::fprintf(options.text, "%s: %.1f MB\n", r.name, double(r.bytes) / 1e6);
        const QByteArray figure = QByteArray("WorkbookWriter ") + r.name;
        bench::Row(options, figure.constData(), gRows / r.seconds, "rows/s", "WorkbookWriter .csv",
                   csvRate);
    }
    return 0;
}
