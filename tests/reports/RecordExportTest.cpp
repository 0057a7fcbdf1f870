// The pages' Excel exports: the target name, the sheet "Brumo" with the pages' columns read back
// by independent readers, the silent summary before a search, replacing and failing targets.
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "SpreadsheetReaders.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

// Registers WorkbookFormat as a metatype, which QTest::addColumn and QFETCH need before the format
// can be a column of a data table.
Q_DECLARE_METATYPE(station::reports::WorkbookFormat)

namespace {

// The range under test runs from 07:00 to 19:00 on one day. Swipes are placed exactly on kFrom and
// kTo and one second outside each end, so the expected rows show that both ends are included.
const QDateTime kFrom(QDate(2024, 5, 1), QTime(7, 0));
const QDateTime kTo(QDate(2024, 5, 1), QTime(19, 0));
// Time cells are compared as text in this form, both for CSV and for the text FreeXL gives back
// for .xls datetime cells.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The expected header row of a detail sheet, in the order DetailLine builds its cells: card,
// plate, time, device address, state.
const QStringList kDetailHeads{"卡号", "车号", "时间", "机号", "刷卡次数"};
// The expected header row of a summary sheet. Plate comes before card here, the reverse of the
// detail order.
const QStringList kSummaryHeads{"车号", "卡号", "开始时间", "结束时间", "刷卡次数"};

// One stored swipe. StationWith derives the device name, machine and image columns from addr and
// the insert position.
struct Swipe {
    QString card;
    QString plate;
    QDateTime at;
    int addr;
};

// Three vehicles with 5, 2 and 1 swipes in the range, stored out of plate order, and two swipes
// outside it.
QList<Swipe> Swipes() {
    // Card 00012345 swipes five times, at kFrom + 600 + i*3600 seconds: 600, 4200, 7800, 11400 and
    // 15000, so the last is at 11:10. The loop stores these first, so they become states 第1次 to
    // 第5次刷卡.
    QList<Swipe> swipes;
    for (int i = 0; i < 5; ++i) {
        swipes.append({"00012345", "京A12345", kFrom.addSecs(600 + i * 3600), 1});
    }
    // Both of these rows share one plate under two cards. The plate holds a comma and double
    // quotes, so CSV output must quote it to read back as one cell, and the summary must group the
    // two cards under one vehicle.
    swipes.append({"00000077", "冀B,\"7\"", kFrom.addSecs(1200), 2});
    swipes.append({"00000078", "冀B,\"7\"", kTo, 2});
    swipes.append({"A0000003", "津C003", kFrom, 3});
    // The last two swipes fall one second before kFrom and one second after kTo. Of the nine
    // stored rows, only the first seven are in range, which leaves 8 in range counting 津C003 at
    // kFrom.
    swipes.append({"00012345", "京A12345", kFrom.addSecs(-1), 1});
    swipes.append({"A0000003", "津C003", kTo.addSecs(1), 3});
    return swipes;
}

// A station database file in `folder` holding the swipes, stored in the list's order.
std::unique_ptr<db::Database> StationWith(const QString& path, const QList<Swipe>& swipes) {
    // OpenFreshStation creates the station schema at this path. Rows are inserted into its IoData
    // table.
    auto database = test::OpenFreshStation(path);
    // n numbers rows in insert order. The IoState text 第n次刷卡 and the image name n.jpg therefore
    // name each row's stored position, and the expected sheets use that to show which stored row
    // landed where.
    int n = 0;
    for (const Swipe& swipe : swipes) {
        // Bound values follow the column list: card, plate, time, addr, state, then a device name
        // and machine name built from addr, and the image name.
        database->execute(
            QStringLiteral("INSERT INTO IoData (CardID, PlateNo, IoDate, Addr, IoState, AddrName, "
                           "Machine, img1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {swipe.card, swipe.plate, swipe.at, swipe.addr, QStringLiteral("第%1次刷卡").arg(++n),
             QStringLiteral("%1号机").arg(swipe.addr), QStringLiteral("M%1").arg(swipe.addr),
             QStringLiteral("%1.jpg").arg(n)});
    }
    return database;
}

// Sheets as a spreadsheet shows them; for .xls also the FreeXL cell types.
struct Book {
    // Sheet names in workbook order. CSV gets one empty name so names and sheets stay the same
    // length.
    QStringList names;
    // Per sheet, rows of cell texts as a spreadsheet would show them; numbers are already turned
    // to text.
    QList<QList<QStringList>> sheets;
    // Parallel to sheets, the FreeXL cell type of every cell. It stays empty for CSV, so only .xls
    // branches may index it.
    QList<QList<QList<int>>> types;  // .xls only
};

// Reads an exported file back with a reader independent of the exporter: Python's csv module for
// CSV, FreeXL for everything else. Results are appended to book, so callers pass a fresh Book. It
// returns false with error filled when the reader fails.
bool ReadBack(const QString& path, WorkbookFormat format, Book* book, QString* error) {
    if (format == WorkbookFormat::Csv) {
        QList<QStringList> rows;
        if (!test::ReadCsvWithPython(path, &rows, error)) {
            return false;
        }
        // CSV has no sheets, so the whole file becomes one unnamed sheet.
        book->names = {QString()};
        book->sheets = {rows};
        return true;
    }
    QList<test::XlsSheet> sheets;
    if (!test::ReadXlsWithFreeXl(path, &sheets, error)) {
        return false;
    }
    for (const test::XlsSheet& sheet : sheets) {
        book->names.append(sheet.name);
        QList<QStringList> rows;
        QList<QList<int>> types;
        for (const QList<test::XlsCell>& cells : sheet.cells) {
            QStringList row;
            QList<int> rowTypes;
            for (const test::XlsCell& cell : cells) {
                // INT and DOUBLE are both treated as numbers, because .xls may store an integer
                // address either way.
                const bool number = cell.type == FREEXL_CELL_INT || cell.type == FREEXL_CELL_DOUBLE;
                // '%.15g'-style formatting turns 1.0 into "1", which is the form DetailLine
                // expects for an address. Other cells, datetimes included, keep the text FreeXL
                // reports.
                row.append(number ? QString::number(cell.number, 'g', 15) : cell.text);
                rowTypes.append(cell.type);
            }
            rows.append(row);
            types.append(rowTypes);
        }
        // Rows and types are appended together, so book->types[s][r][c] describes
        // book->sheets[s][r][c].
        book->sheets.append(rows);
        book->types.append(types);
    }
    return true;
}

// Runs the page's detail search over kFrom..kTo, with empty plate text, no device address and no
// sort column. The rows come in the search's own order, plate then time.
QList<DetailRow> SearchedDetail(db::Database& database) {
    return RecordsRepository(database).detailRows(
        DetailQuery{RecordFilter{kFrom, kTo, QString(), std::nullopt}, std::nullopt});
}

// The same range as SearchedDetail, summarised per vehicle. The repository ends the list with its
// total row.
QList<SummaryRow> SearchedSummary(db::Database& database) {
    return RecordsRepository(database).summary(RecordFilter{kFrom, kTo, QString(), std::nullopt});
}

// One detail row shaped like the export's: number as .xls shows it.
QStringList DetailLine(const QString& card, const QString& plate, const QDateTime& at, int addr,
                       const QString& state) {
    // Cells in kDetailHeads order. The address is written in decimal with no fraction, matching
    // ReadBack's number text.
    return {card, plate, at.toString(kTimeFormat), QString::number(addr), state};
}

}  // namespace

class RecordExportTest : public QObject {
    Q_OBJECT

private slots:
    // Each row maps a chosen path to the file the export writes. .xls targets end in upper-case
    // .XLS, while .xlsx and .csv are lower case, even when the user chose .CSV. Only the last
    // extension is replaced or added, and the folder part, relative or absolute, is kept.
    void targetPath_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QString>("target");
        const auto xls = WorkbookFormat::Xls;
        QTest::newRow("existing .xls choice")
            << "/data/out/trips.xls" << xls << "/data/out/trips.XLS";
        QTest::newRow("typed without extension")
            << "/data/out/trips" << xls << "/data/out/trips.XLS";
        QTest::newRow("already .XLS") << "/data/out/trips.XLS" << xls << "/data/out/trips.XLS";
        QTest::newRow("other extension replaced")
            << "/data/out/trips.txt" << xls << "/data/out/trips.XLS";
        // "五月.01.xls" keeps ".01" because only ".xls" counts as the extension.
        QTest::newRow("only the last extension")
            << "/data/out/五月.01.xls" << xls << "/data/out/五月.01.XLS";
        QTest::newRow("bare name stays bare") << "trips" << xls << "trips.XLS";
        QTest::newRow("relative folder kept")
            << "reports/may/trips.xls" << xls << "reports/may/trips.XLS";
        // The chosen ".xls" is replaced when the format is Xlsx. The format decides the suffix,
        // not the chosen name.
        QTest::newRow("xlsx") << "/data/出车/汇总.xls" << WorkbookFormat::Xlsx
                              << "/data/出车/汇总.xlsx";
        QTest::newRow("xlsx typed")
            << "/data/out/trips" << WorkbookFormat::Xlsx << "/data/out/trips.xlsx";
        QTest::newRow("csv") << "/data/out/trips.xls" << WorkbookFormat::Csv
                             << "/data/out/trips.csv";
        QTest::newRow("csv upper case chosen")
            << "/data/out/trips.CSV" << WorkbookFormat::Csv << "/data/out/trips.csv";
    }
    // ExportTargetPath is checked as a pure function; no file is created.
    void targetPath() {
        QFETCH(QString, chosen);
        QFETCH(WorkbookFormat, format);
        QFETCH(QString, target);
        QCOMPARE(ExportTargetPath(chosen, format), target);
    }

    // The .xls row chooses 明细.xls and expects 明细.XLS. The CSV row chooses a name with no extension
    // and expects .csv to be added.
    void detailReadBack_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QString>("chosenName");
        QTest::addColumn<QString>("targetName");
        QTest::newRow("xls") << WorkbookFormat::Xls << "明细.xls"
                             << "明细.XLS";
        QTest::newRow("csv") << WorkbookFormat::Csv << "明细"
                             << "明细.csv";
    }
    void detailReadBack() {
        QFETCH(WorkbookFormat, format);
        QFETCH(QString, chosenName);
        QFETCH(QString, targetName);
        test::TempDataDir dir;
        const auto database = StationWith(dir.databasePath(), Swipes());
        const QList<DetailRow> rows = SearchedDetail(*database);
        // 8 rows: five for 京A12345, two for the comma-and-quote plate and one for 津C003. The two
        // swipes outside the range are excluded.
        QCOMPARE(rows.size(), 8);

        const QString chosen = dir.filePath(chosenName);
        // The export receives the chosen path. outcome.targetPath reports the path actually
        // written, after the suffix change.
        const ExportOutcome outcome = ExportDetail(rows, chosen, format);
        QVERIFY2(outcome.written, qPrintable(outcome.message));
        QVERIFY(!outcome.isError);
        QCOMPARE(outcome.targetPath, dir.filePath(targetName));
        // The success message names the chosen path, not the target. For the .xls row it says
        // 明细.xls while the file on disk is 明细.XLS.
        QCOMPARE(outcome.message, QString("导出数据成功：记录明细表,目标文件：" + chosen));

        Book book;
        QString error;
        QVERIFY2(ReadBack(outcome.targetPath, format, &book, &error), qPrintable(error));
        // Eight rows fit on one sheet, so no continuation sheet appears.
        QCOMPARE(book.sheets.size(), 1);
        // The search's order: plate, then time.
        const QList<QStringList> expected{
            kDetailHeads,
            DetailLine("00012345", "京A12345", kFrom.addSecs(600), 1, "第1次刷卡"),
            DetailLine("00012345", "京A12345", kFrom.addSecs(4200), 1, "第2次刷卡"),
            DetailLine("00012345", "京A12345", kFrom.addSecs(7800), 1, "第3次刷卡"),
            DetailLine("00012345", "京A12345", kFrom.addSecs(11400), 1, "第4次刷卡"),
            DetailLine("00012345", "京A12345", kFrom.addSecs(15000), 1, "第5次刷卡"),
            DetailLine("00000077", "冀B,\"7\"", kFrom.addSecs(1200), 2, "第6次刷卡"),
            DetailLine("00000078", "冀B,\"7\"", kTo, 2, "第7次刷卡"),
            DetailLine("A0000003", "津C003", kFrom, 3, "第8次刷卡"),
        };
        // The whole sheet, header included, must equal the search's rows in the same order. The
        // states 第1次 to 第8次 show that the export keeps the order it is given, and the quoted plate
        // must survive CSV quoting intact.
        QCOMPARE(book.sheets[0], expected);
        // Only .xls carries sheet names and cell types. CSV is checked by text alone.
        if (format == WorkbookFormat::Xls) {
            QCOMPARE(book.names, QStringList{"Brumo"});
            // r starts at 1 to skip the header, whose cells are text.
            for (qsizetype r = 1; r < expected.size(); ++r) {
                // Column 2, the time, must be a real datetime cell and not text that only looks
                // like a time.
                QCOMPARE(test::FreeXlCellTypeName(book.types[0][r][2]), QStringLiteral("datetime"));
                // Column 3, the device address, must be numeric. Either FreeXL number type is
                // accepted.
                const int addr = book.types[0][r][3];
                QVERIFY2(addr == FREEXL_CELL_INT || addr == FREEXL_CELL_DOUBLE,
                         qPrintable(test::FreeXlCellTypeName(addr)));
            }
        }
    }

    void summaryOfThreeVehicles_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::newRow("xls") << WorkbookFormat::Xls;
        QTest::newRow("csv") << WorkbookFormat::Csv;
    }
    void summaryOfThreeVehicles() {
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        const auto database = StationWith(dir.databasePath(), Swipes());
        const QList<SummaryRow> rows = SearchedSummary(*database);
        // 4 rows: one per vehicle (京A12345, the comma-and-quote plate, 津C003) plus the
        // repository's total row.
        QCOMPARE(rows.size(), 4);

        // The same .xls name is chosen for both formats. For CSV the written file becomes 汇总.csv.
        const QString chosen = dir.filePath(QStringLiteral("汇总.xls"));
        const ExportOutcome outcome = ExportSummary(rows, chosen, format);
        QVERIFY2(outcome.written, qPrintable(outcome.message));
        QCOMPARE(outcome.message, QString("导出数据成功：汇总表,目标文件：" + chosen));
        // Checks that the export and ExportTargetPath agree on the target for every format.
        QCOMPARE(outcome.targetPath, ExportTargetPath(chosen, format));

        Book book;
        QString error;
        QVERIFY2(ReadBack(outcome.targetPath, format, &book, &error), qPrintable(error));
        const auto time = [](const QDateTime& at) { return at.toString(kTimeFormat); };
        // Each vehicle row shows its first card, first and last swipe, and count. The second
        // vehicle shows card 00000077, from kFrom+1200 to kTo, with a count of 2. The total row is
        // labelled 总计 in the sheet, has an empty card, runs from kFrom to kTo and counts 8.
        const QList<QStringList> expected{
            kSummaryHeads,
            {"京A12345", "00012345", time(kFrom.addSecs(600)), time(kFrom.addSecs(15000)), "5"},
            {"冀B,\"7\"", "00000077", time(kFrom.addSecs(1200)), time(kTo), "2"},
            {"津C003", "A0000003", time(kFrom), time(kFrom), "1"},
            {"总计", "", time(kFrom), time(kTo), "8"},
        };
        // Vehicles in the page's (plate) order, the total last.
        QCOMPARE(book.sheets[0], expected);
        if (format == WorkbookFormat::Xls) {
            QCOMPARE(book.names, QStringList{"Brumo"});
            // The total row's card cell is FREEXL_CELL_NULL, so the export leaves that cell out
            // rather than writing an empty string.
            QCOMPARE(book.types[0].last()[1], int(FREEXL_CELL_NULL));
        }
    }

    // An empty list, or a list whose last row is not a total row, counts as a summary never
    // searched. The export must then do nothing and say nothing.
    void summaryBeforeSearchIsSilent_data() {
        QTest::addColumn<bool>("vehiclesOnly");
        QTest::addColumn<WorkbookFormat>("format");
        QTest::newRow("never searched, xls") << false << WorkbookFormat::Xls;
        QTest::newRow("never searched, csv") << false << WorkbookFormat::Csv;
        QTest::newRow("no total row last") << true << WorkbookFormat::Xls;
    }
    void summaryBeforeSearchIsSilent() {
        QFETCH(bool, vehiclesOnly);
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        // The rows stay empty unless vehiclesOnly is set. In that case they are the real search
        // result with the total removed.
        QList<SummaryRow> rows;
        if (vehiclesOnly) {
            const auto database = StationWith(dir.databasePath(), Swipes());
            rows = SearchedSummary(*database);
            // Drops the trailing total row, so the list ends on a vehicle row.
            rows.removeLast();
        }
        // Snapshot of the folder's files. With vehiclesOnly it already holds the station database,
        // which must be the only thing present afterwards.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        const ExportOutcome outcome =
            ExportSummary(rows, dir.filePath(QStringLiteral("trips.xls")), format);
        // No file, no error flag and an empty message: the caller has nothing to show.
        QVERIFY(!outcome.written);
        QVERIFY(!outcome.isError);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    // Each row pre-creates a file, exports and lists the folder. A pre-existing trips.xls does not
    // remain beside the new trips.XLS: afterwards the folder holds the single target name.
    void existingTargetReplaced_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QStringList>("filesAfter");
        QTest::newRow("chosen trips.xls becomes trips.XLS")
            << "trips.xls"
            << "trips.xls" << WorkbookFormat::Xls << QStringList{"trips.XLS"};
        QTest::newRow("trips.XLS itself")
            << "trips.XLS"
            << "trips.xls" << WorkbookFormat::Xls << QStringList{"trips.XLS"};
        QTest::newRow("typed name, existing trips.XLS")
            << "trips.XLS"
            << "trips" << WorkbookFormat::Xls << QStringList{"trips.XLS"};
        QTest::newRow("csv") << "trips.csv"
                             << "trips.csv" << WorkbookFormat::Csv << QStringList{"trips.csv"};
    }
    void existingTargetReplaced() {
        QFETCH(QString, existing);
        QFETCH(QString, chosen);
        QFETCH(WorkbookFormat, format);
        QFETCH(QStringList, filesAfter);
        // The database lives in its own folder so the output folder's listing holds only export
        // targets.
        test::TempDataDir stationDir;
        const auto database = StationWith(stationDir.databasePath(), Swipes());
        test::TempDataDir dir;
        // The old file holds plain text, not a workbook. Reading back a valid sheet therefore
        // shows it was replaced, not appended to.
        QFile old(dir.filePath(existing));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("last month's workbook");
        old.close();

        const ExportOutcome outcome =
            ExportDetail(SearchedDetail(*database), dir.filePath(chosen), format);
        QVERIFY2(outcome.written, qPrintable(outcome.message));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesAfter);
        Book book;
        QString error;
        QVERIFY2(ReadBack(outcome.targetPath, format, &book, &error), qPrintable(error));
        // 9 rows: the header plus the 8 rows in range.
        QCOMPARE(book.sheets[0].size(), 9);
        QCOMPARE(book.sheets[0][0], kDetailHeads);
    }

    // Targets that cannot be written: a path under plain.txt, which is a file; a folder that does
    // not exist; and taken.xlsx, which is a folder. All paths are relative to the temporary
    // folder.
    void unwritableTarget_data() {
        QTest::addColumn<bool>("summary");
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QString>("chosen");  // inside the temporary folder
        QTest::newRow("detail, folder is a file")
            << false << WorkbookFormat::Xls << "plain.txt/trips.xls";
        QTest::newRow("summary, folder is a file")
            << true << WorkbookFormat::Xls << "plain.txt/trips.xls";
        QTest::newRow("detail csv, missing folder")
            << false << WorkbookFormat::Csv << "no such folder/trips.csv";
        QTest::newRow("summary xlsx, target is a folder")
            << true << WorkbookFormat::Xlsx << "taken.xlsx";
    }
    void unwritableTarget() {
        QFETCH(bool, summary);
        QFETCH(WorkbookFormat, format);
        QFETCH(QString, chosen);
        test::TempDataDir dir;
        const auto database = StationWith(dir.databasePath(), Swipes());
        // Creates the empty file plain.txt that the first two rows use as a folder.
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // Makes taken.xlsx a directory, so an Xlsx export to that name cannot create a file there.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.xlsx")));

        const QString path = dir.filePath(chosen);
        const ExportOutcome outcome = summary
                                          ? ExportSummary(SearchedSummary(*database), path, format)
                                          : ExportDetail(SearchedDetail(*database), path, format);
        // A failed write reports written false and isError true. The message starts with the
        // write-error text, and no regular file exists at the target; for taken.xlsx the directory
        // stays.
        QVERIFY(!outcome.written);
        QVERIFY(outcome.isError);
        QVERIFY2(outcome.message.startsWith(QStringLiteral("输出数据错误：无法写入文件")),
                 qPrintable(outcome.message));
        QVERIFY(!QFileInfo(outcome.targetPath).isFile());
    }

    // Writes a schema.ini naming trips.XLS into the output folder and runs one detail and one
    // summary export. The file must stay byte for byte the same, the station's user tables must
    // stay the same set, and no table named temp may appear.
    void schemaIniAndDatabaseUntouched() {
        test::TempDataDir dir;
        const auto database = StationWith(dir.databasePath(), Swipes());
        const QByteArray schema = "[trips.XLS]\r\nColNameHeader=True\r\n";
        QFile ini(dir.filePath(QStringLiteral("schema.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(schema);
        ini.close();
        // Snapshot of the user tables taken before any export, for comparison afterwards.
        const QStringList tables = database->userTables();

        QVERIFY(ExportDetail(SearchedDetail(*database), dir.filePath(QStringLiteral("a.xls")),
                             WorkbookFormat::Xls)
                    .written);
        QVERIFY(ExportSummary(SearchedSummary(*database), dir.filePath(QStringLiteral("b.xls")),
                              WorkbookFormat::Xls)
                    .written);
        // ini was closed after writing. It is reopened to compare its bytes with what was written.
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), schema);
        QCOMPARE(database->userTables(), tables);
        QVERIFY(!database->findTable(QStringLiteral("temp")));
    }

    // An .xls sheet holds 65,536 rows with its header: the rest goes on in "Brumo2", and the
    // message says so.
    void fullXlsSheetGoesOn() {
        // Exports 65536 data rows to .xls. With a header on each sheet, Brumo takes the header
        // plus 65535 rows, 65536 in all, and the one remaining row goes to Brumo2 under its own
        // header.
        test::TempDataDir dir;
        constexpr int kRows = 65536;
        QList<DetailRow> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            DetailRow row;
            // The card is i in decimal, zero-padded to 8 digits; i = 0 gives "00000000".
            row.cardId = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            // Plates cycle through 2000 values, so the list is not in plate order. The expected
            // sheet positions show that the export does not re-sort.
            row.plateNo = QStringLiteral("京A%1").arg(i % 2000);
            // Times rise one second per row. No range filter applies here, so rows past midnight
            // are fine.
            row.ioDate = kFrom.addSecs(i);
            row.addr = i % 7;
            row.ioState = QStringLiteral("第%1次刷卡").arg(i % 9 + 1);
            rows.append(row);
        }
        const QString chosen = dir.filePath(QStringLiteral("big.xls"));
        const ExportOutcome outcome = ExportDetail(rows, chosen, WorkbookFormat::Xls);
        QVERIFY2(outcome.written, qPrintable(outcome.message));
        // The message gains a second line, after a newline, naming the continuation sheet Brumo2.
        QCOMPARE(outcome.message, QStringLiteral("导出数据成功：记录明细表,目标文件：%1\n"
                                                 "记录超出一张工作表，续写在工作表 Brumo2 中。")
                                      .arg(chosen));
        Book book;
        QString error;
        QVERIFY2(ReadBack(outcome.targetPath, WorkbookFormat::Xls, &book, &error),
                 qPrintable(error));
        QCOMPARE(book.names, (QStringList{"Brumo", "Brumo2"}));
        // 65536 rows on the first sheet: the header plus 65535 data rows.
        QCOMPARE(book.sheets[0].size(), 65536);
        // The second sheet holds its header and the one row that did not fit.
        QCOMPARE(book.sheets[1].size(), 2);
        QCOMPARE(book.sheets[1][0], kDetailHeads);
        // Row 1 of Brumo is i = 0: card 00000000, plate 京A0, address 0, state 第1次刷卡, at kFrom.
        QCOMPARE(book.sheets[0][1],
                 DetailLine("00000000", "京A0", kFrom, 0, QStringLiteral("第1次刷卡")));
        // The last generated row, i = 65535, must be the only data row of Brumo2.
        const DetailRow& last = rows.last();
        QCOMPARE(book.sheets[1][1],
                 DetailLine(last.cardId, last.plateNo, last.ioDate, last.addr, last.ioState));
    }
};

// Runs the tests with a non-GUI application object; the export needs no display.
QTEST_GUILESS_MAIN(RecordExportTest)
#include "RecordExportTest.moc"
