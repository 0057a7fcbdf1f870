// `tripstation report`: the real program reads a station database and writes the detail or
// summary rows to a workbook or a PDF; errors end with status 1 and a message on stderr.
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "ReportStation.h"
#include "SpreadsheetReaders.h"
#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "db/StationSchema.h"
#include "reports/ReportCommand.h"
#include "support/ProgramRun.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;
using namespace station::test;

namespace {

// Extracts a PDF's text with pdftotext. -layout keeps each table row on one line, so the regular
// expressions below can match a whole row with \s+ between cells, and "-" sends the text to
// stdout. If the tool fails or times out after 30 s, whatever it printed so far, possibly nothing,
// is returned.
QString PdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Picks a reader by the lower-cased suffix: csv goes to Python's csv module, xlsx to a LibreOffice
// conversion of sheet Brumo, and anything else, .XLS included, to FreeXL. It returns false with
// error set when a reader fails.
bool ReadRows(const QString& path, QList<QStringList>* rows, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) {
        return test::ReadCsvWithPython(path, rows, error);
    }
    if (suffix == QLatin1String("xlsx")) {
        QList<QList<QStringList>> sheets;
        // LibreOffice converts the Brumo sheet. value(0) gives an empty row list if the conversion
        // produced no sheet.
        if (!test::ConvertWithLibreOffice(path, {QStringLiteral("Brumo")}, &sheets, error)) {
            return false;
        }
        *rows = sheets.value(0);
        return true;
    }
    QList<test::XlsSheet> sheets;
    if (!test::ReadXlsWithFreeXl(path, &sheets, error)) {
        return false;
    }
    // The .xls branch rejects any workbook that is not exactly one sheet named Brumo. The workbook
    // rows' few rows must therefore never spill onto a second sheet.
    if (sheets.size() != 1 || sheets[0].name != QLatin1String("Brumo")) {
        *error = QStringLiteral("expected one sheet Brumo");
        return false;
    }
    rows->clear();
    for (const QList<test::XlsCell>& cells : sheets[0].cells) {
        QStringList row;
        for (const test::XlsCell& cell : cells) {
            // Numbers are rendered as in RecordExportTest's ReadBack, so an address stored as 2.0
            // reads "2".
            const bool number = cell.type == FREEXL_CELL_INT || cell.type == FREEXL_CELL_DOUBLE;
            row.append(number ? QString::number(cell.number, 'g', 15) : cell.text);
        }
        rows->append(row);
    }
    return true;
}

}  // namespace

class ReportCommandTest : public QObject {
    Q_OBJECT

private:
    // One station folder is filled once in initTestCase and shared by all tests. Tests write their
    // output into their own temporary folders, and the index test works on a separate station, so
    // this one is never changed.
    test::TempDataDir m_station;

    // Builds the full command line for the real program: the report kind, the standard range, the
    // output file and the shared station folder, followed by any extra filter arguments.
    QStringList Report(const QString& kind, const QString& out, const QStringList& more = {}) {
        return QStringList{QStringLiteral("report"),     kind,
                           QStringLiteral("--from"),     kFromText,
                           QStringLiteral("--to"),       kToText,
                           QStringLiteral("--out"),      out,
                           QStringLiteral("--data-dir"), m_station.path()} +
               more;
    }

private slots:
    void initTestCase() {
        // Fails early if the temporary folder could not be made, before FillStation writes into
        // it.
        QVERIFY(m_station.isValid());
        FillStation(m_station.databasePath());
    }

    void parseArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        // An empty error means the arguments must parse. Otherwise the message only has to contain
        // this text.
        QTest::addColumn<QString>("error");  // empty: accepted
        const QStringList base{"--from", "2024-05-01 07:00:00", "--to", "2024-05-01 19:00:00"};
        QTest::newRow("summary pdf")
            << QStringList{"summary"} + base + QStringList{"--out", "a.pdf"} << "";
        // The --name=value form with equal --from and --to is accepted, so equal ends do not count
        // as "from after to". The upper-case .XLSX still selects the Xlsx output.
        QTest::newRow("detail, --name=value, upper case")
            << QStringList{"detail",
                           "--from=2024-05-01 07:00:00",
                           "--to=2024-05-01 07:00:00",
                           "--device=东区1号",
                           "--plate=A1",
                           "--out=A.XLSX"}
            << "";
        // An empty argument list fails on the missing kind before any option is looked at.
        QTest::newRow("no kind") << QStringList{} << "detail or summary";
        QTest::newRow("unknown kind") << QStringList{"total"} + base + QStringList{"--out", "a.pdf"}
                                      << "unknown report \"total\"";
        QTest::newRow("no --out") << QStringList{"summary"} + base << "--out is missing";
        QTest::newRow("no --to") << QStringList{"summary", "--from", "2024-05-01 07:00:00", "--out",
                                                "a.pdf"}
                                 << "--to is missing";
        QTest::newRow("value missing")
            << QStringList{"summary"} + base + QStringList{"--out"} << "--out needs a value";
        QTest::newRow("twice") << QStringList{"summary"} + base +
                                      QStringList{"--out", "a.pdf", "--out", "b.pdf"}
                               << "--out is given twice";
        QTest::newRow("stray word")
            << QStringList{"summary"} + base + QStringList{"--out", "a.pdf", "extra"}
            << "unknown argument: extra";
        // Day 32 fails parsing. A date without a time, in the next row, is rejected too.
        QTest::newRow("bad time") << QStringList{"summary",
                                                 "--from",
                                                 "2024-05-32 07:00:00",
                                                 "--to",
                                                 "2024-05-01 19:00:00",
                                                 "--out",
                                                 "a.pdf"}
                                  << "--from: \"2024-05-32 07:00:00\" is not a time";
        QTest::newRow("date alone")
            << QStringList{"summary", "--from", "2024-05-01", "--to", "2024-05-01 19:00:00",
                           "--out",   "a.pdf"}
            << "--from: \"2024-05-01\" is not a time";
        QTest::newRow("from after to")
            << QStringList{"summary",
                           "--from",
                           "2024-05-02 07:00:00",
                           "--to",
                           "2024-05-01 19:00:00",
                           "--out",
                           "a.pdf"}
            << "--from 2024-05-02 07:00:00 is after --to 2024-05-01 19:00:00";
        QTest::newRow("other file type")
            << QStringList{"summary"} + base + QStringList{"--out", "a.txt"}
            << "must end in .xls, .xlsx, .csv or .pdf";
    }
    // Only the parser runs here; no process is started. A request exists exactly when no error is
    // expected, and every text contains the empty string, so accepted rows pass the contains
    // check.
    void parseArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString text;
        const std::optional<ReportRequest> request = ParseReportArguments(arguments, &text);
        QCOMPARE(request.has_value(), error.isEmpty());
        QVERIFY2(text.contains(error), qPrintable(text));
        if (request && arguments.value(0) == QLatin1String("detail")) {
            QCOMPARE(int(request->kind), int(ReportRequest::Kind::Detail));
            QCOMPARE(request->from, kFrom);
            // --to equals --from in that row, so both parsed times must equal kFrom.
            QCOMPARE(request->to, kFrom);
            QCOMPARE(request->device, QStringLiteral("东区1号"));
            QCOMPARE(request->plate, QStringLiteral("A1"));
            QCOMPARE(request->out, QStringLiteral("A.XLSX"));
            QCOMPARE(int(request->output), int(ReportRequest::Output::Xlsx));
        }
    }

    // Runs the built program for a summary PDF. Its stdout reports "4 rows", meaning three
    // vehicles plus the total, and the output path. The pdftotext check comes after the run, so
    // the program is exercised even when the text check is skipped.
    void summaryPdf() {
        test::TempDataDir out;
        const QString pdf = out.filePath(QStringLiteral("汇总.pdf"));
        const ProgramResult result = RunProgram(Report(QStringLiteral("summary"), pdf));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains(QStringLiteral("4 rows")), qPrintable(result.out));
        QVERIFY2(result.out.contains(pdf), qPrintable(result.out));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext is not installed: install poppler-utils (scripts/install-deps)");
        }
        const QString text = PdfText(pdf);
        // Plates, a card and the device label [全部] must all show in the PDF, even though no
        // --device was given.
        for (const char* shown : {"京A12345", "冀B0007", "津C003", "00012345", "[全部]"}) {
            QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in ") + text));
        }
        // The total row: running number 4, label 合计, the range ends and a count of 8. \b stops a
        // longer count such as 80 from matching.
        static const QRegularExpression total(
            QStringLiteral("4\\s+合计\\s+2024-05-01 07:00:00\\s+2024-05-01 19:00:00\\s+8\\b"));
        QVERIFY2(total.match(text).hasMatch(), qPrintable(text));
    }

    void detailPdf() {
        test::TempDataDir out;
        // An upper-case .PDF suffix must still select PDF output.
        const QString pdf = out.filePath(QStringLiteral("明细.PDF"));
        const ProgramResult result = RunProgram(
            Report(QStringLiteral("detail"), pdf, {QStringLiteral("--device"), "东区1号"}));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // Filtering on 东区1号 leaves 7 of the 8 swipes. 津C003's swipe is not on that device, so its
        // plate must be absent.
        QVERIFY2(result.out.contains(QStringLiteral("7 rows")), qPrintable(result.out));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext is not installed: install poppler-utils (scripts/install-deps)");
        }
        const QString text = PdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("共 7 条记录")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("东区1号")));
        QVERIFY(!text.contains(QStringLiteral("津C003")));
        // One whole detail row: card, plate, time, address 1 and state, in column order.
        static const QRegularExpression row(
            QStringLiteral("00000078\\s+冀B0007\\s+2024-05-01 19:00:00\\s+1\\s+第2次刷卡"));
        QVERIFY2(row.match(text).hasMatch(), qPrintable(text));
    }

    // expected includes the header, so the row count the program prints is expected.size() - 1.
    void workbooks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("summary xlsx") << "summary" << QStringList{} << "汇总.xlsx" << SummaryAll();
        QTest::newRow("summary of one terminal, csv")
            << "summary" << QStringList{"--device", "东区1号"} << "east.csv" << SummaryEast();
        // .XLS and .xls names are written exactly as given. The command keeps the --out name,
        // unlike ExportTargetPath, which would turn .xls into .XLS.
        QTest::newRow("summary .XLS kept as named")
            << "summary" << QStringList{} << "月报.XLS" << SummaryAll();
        // The plate text C00 matches only 津C003, which reads back with address 2.
        QTest::newRow("detail .xls kept as named")
            << "detail" << QStringList{"--plate", "C00"} << "明细.xls"
            << QList<QStringList>{kDetailHeads,
                                  {"A0000003", "津C003", Time(kFrom), "2", "第1次刷卡"}};
        // The device [全部] means every terminal. The plate text B0 matches 冀B0007's two swipes.
        QTest::newRow("detail csv, all terminals")
            << "detail" << QStringList{"--device", "[全部]", "--plate", "B0"} << "b.csv"
            << QList<QStringList>{
                   kDetailHeads,
                   {"00000077", "冀B0007", Time(kFrom.addSecs(1200)), "1", "第1次刷卡"},
                   {"00000078", "冀B0007", Time(kTo), "1", "第2次刷卡"}};
    }
    void workbooks() {
        QFETCH(QString, kind);
        QFETCH(QStringList, filters);
        QFETCH(QString, name);
        QFETCH(QList<QStringList>, expected);
        // Reading .xlsx back needs LibreOffice, so those rows are skipped without it; the other
        // formats still run.
        if (name.endsWith(QLatin1String(".xlsx")) && test::SofficePath().isEmpty()) {
            QSKIP("LibreOffice (soffice) is not installed: install libreoffice-calc-nogui");
        }
        test::TempDataDir out;
        const QString path = out.filePath(name);
        const ProgramResult result = RunProgram(Report(kind, path, filters));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains(QStringLiteral("%1 rows").arg(expected.size() - 1)),
                 qPrintable(result.out));
        // The output folder must hold the named file and nothing else: no renamed copy and no side
        // files.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{name});
        QList<QStringList> rows;
        QString error;
        QVERIFY2(ReadRows(path, &rows, &error), qPrintable(error));
        QCOMPARE(rows, expected);
    }

    void errors_data() {
        // %OUT% is replaced with a fresh folder holding only plain.txt, and %DATA% with the shared
        // station folder.
        QTest::addColumn<QStringList>("arguments");  // after "report"; %OUT% and %DATA% filled in
        QTest::addColumn<QString>("message");
        const QStringList range{"--from", "2024-05-01 07:00:00", "--to", "2024-05-01 19:00:00"};
        const QStringList data{"--data-dir", "%DATA%"};
        QTest::newRow("bad time")
            << QStringList{"summary",
                           "--from",
                           "2024-05-01 25:00:00",
                           "--to",
                           "2024-05-01 19:00:00",
                           "--out",
                           "%OUT%/a.pdf"} +
                   data
            << "--from: \"2024-05-01 25:00:00\" is not a time of the form yyyy-mm-dd HH:MM:SS";
        QTest::newRow("from after to") << QStringList{"detail",
                                                      "--from",
                                                      "2024-05-01 19:00:01",
                                                      "--to",
                                                      "2024-05-01 19:00:00",
                                                      "--out",
                                                      "%OUT%/a.csv"} +
                                              data
                                       << "is after --to";
        QTest::newRow("unknown device")
            << QStringList{"summary"} + range +
                   QStringList{"--device", "北区9号", "--out", "%OUT%/a.xlsx"} + data
            << "unknown device \"北区9号\"";
        QTest::newRow("unwritable workbook")
            << QStringList{"summary"} + range + QStringList{"--out", "%OUT%/plain.txt/a.xlsx"} +
                   data
            << "输出数据错误：无法写入文件";
        // A PDF write failure only has to mention 无法写入文件. The workbook prefix is required for
        // .xlsx alone.
        QTest::newRow("unwritable pdf")
            << QStringList{"summary"} + range + QStringList{"--out", "%OUT%/plain.txt/a.pdf"} + data
            << "无法写入文件";
        QTest::newRow("missing --out")
            << QStringList{"detail"} + range + data << "--out is missing";
        // With both times missing, the error names --from.
        QTest::newRow("missing times")
            << QStringList{"detail", "--out", "%OUT%/a.csv"} + data << "--from is missing";
        QTest::newRow("no kind") << data << "detail or summary";
        QTest::newRow("other file type")
            << QStringList{"summary"} + range + QStringList{"--out", "%OUT%/a.ods"} + data
            << ".xls, .xlsx, .csv or .pdf";
        // The folder "nowhere" does not exist. The next row points the data folder at the output
        // folder, which exists but holds no station database.
        QTest::newRow("missing data folder")
            << QStringList{"summary"} + range +
                   QStringList{"--out", "%OUT%/a.csv", "--data-dir", "%OUT%/nowhere"}
            << "the data folder does not exist";
        QTest::newRow("folder without database")
            << QStringList{"summary"} + range +
                   QStringList{"--out", "%OUT%/a.csv", "--data-dir", "%OUT%"}
            << "no station database at";
    }
    void errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        test::TempDataDir out;
        // plain.txt is a file, so any --out path under plain.txt/ cannot be created.
        QFile plain(out.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QStringList line{QStringLiteral("report")};
        // Each argument is copied by value so placeholders can be replaced without changing the
        // data row.
        for (QString argument : arguments) {
            argument.replace(QStringLiteral("%OUT%"), out.path());
            argument.replace(QStringLiteral("%DATA%"), m_station.path());
            line << argument;
        }
        const ProgramResult result = RunProgram(line);
        // Every error ends with status 1, a stderr line prefixed "tripstation report: " and
        // nothing on stdout.
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("tripstation report: ")) &&
                     result.err.contains(message),
                 qPrintable(result.err));
        QCOMPARE(result.out, QString());
        // The output folder must still hold only plain.txt. A failing run leaves behind no file or
        // folder, partial output included.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"plain.txt"});
    }

    // A station file made by an earlier build has no plate index, and `report` does not upgrade
    // it: a detail of a day or more reads without that index. The sqlite3 tool takes it away.
    void reportsReadWithoutThePlateIndex_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("rows");
        // Counts through 05-03 07:00: detail gives 9 rows, the shift's 8 plus one later swipe, and
        // summary gives 4, three vehicles plus the total.
        QTest::newRow("detail of two days") << "detail"
                                            << "2024-05-03 07:00:00"
                                            << "9 rows";
        QTest::newRow("detail of a shift") << "detail" << kToText << "8 rows";
        QTest::newRow("summary of two days") << "summary"
                                             << "2024-05-03 07:00:00"
                                             << "4 rows";
    }
    void reportsReadWithoutThePlateIndex() {
        QFETCH(QString, kind);
        QFETCH(QString, to);
        QFETCH(QString, rows);
        // The sqlite3 tool drops the index outside the program, so `report` meets a file that
        // lacks it.
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (sqlite3.isEmpty()) {
            QSKIP("the sqlite3 tool is not installed: install sqlite3 (scripts/install-deps)");
        }
        // A separate station is filled and changed, so the shared m_station keeps its index for
        // other tests.
        test::TempDataDir station;
        FillStation(station.databasePath());
        QProcess tool;
        // One sqlite3 call drops the index and counts what is left of any IoData_Plate index. The
        // printed count must be 0, proving the index is gone.
        tool.start(sqlite3,
                   {station.databasePath(),
                    QStringLiteral("DROP INDEX IoData_PlateNo_IoDate; SELECT count(*) "
                                   "FROM sqlite_master WHERE name LIKE 'IoData_Plate%';")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), QStringLiteral("0"));

        test::TempDataDir out;
        const QString csv = out.filePath(QStringLiteral("a.csv"));
        // The real program reads this index-less station and writes a CSV, which is read back
        // below.
        const ProgramResult result = RunProgram({"report", kind, "--from", kFromText, "--to", to,
                                                 "--out", csv, "--data-dir", station.path()});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains(rows), qPrintable(result.out));
        QList<QStringList> written;
        QString error;
        QVERIFY2(ReadRows(csv, &written, &error), qPrintable(error));
        QCOMPARE(written.first(), kind == QLatin1String("detail") ? kDetailHeads : kSummaryHeads);
        if (kind == QLatin1String("detail")) {
            // Plate order, then time: 京A12345 first, 津C003's last swipe in the range last.
            QCOMPARE(written.at(1).at(1), QStringLiteral("京A12345"));
            QCOMPARE(written.last().at(1), QStringLiteral("津C003"));
            // The last row is 津C003's latest swipe in range: at kFrom for the shift, and at kTo +
            // 1 s for two days, since that swipe lies just past the shift but inside the wider
            // range.
            QCOMPARE(written.last().at(2), to == kToText ? Time(kFrom) : Time(kTo.addSecs(1)));
        }
    }

    // Without rpTotal.html beside the program a summary PDF cannot be made; the detail PDF
    // needs no template.
    void missingTemplate() {
        // Copies the program into an empty folder, so no rpTotal.html lies beside the copy.
        // STATION_EXECUTABLE is the built program's path, given at compile time.
        test::TempDataDir program;
        const QString copy = program.filePath(QStringLiteral("tripstation"));
        QVERIFY(QFile::copy(QStringLiteral(STATION_EXECUTABLE), copy));
        test::TempDataDir out;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

        // The summary PDF must fail with status 1 and a message naming the template path beside
        // the copy, and it must leave no a.pdf behind.
        ProgramResult result =
            RunProgram(Report(QStringLiteral("summary"), out.filePath("a.pdf")), environment, copy);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("The following reporting project does not "
                                                    "exist:") +
                                     program.filePath(QStringLiteral("rpTotal.html"))),
                 qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(out.filePath("a.pdf")));

        // The same copy then makes a detail PDF with status 0 and a non-empty file, since that
        // report uses no template.
        result =
            RunProgram(Report(QStringLiteral("detail"), out.filePath("b.pdf")), environment, copy);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY(QFileInfo(out.filePath("b.pdf")).size() > 0);
    }

    // No display and no platform named: the command picks the offscreen one itself.
    void noDisplayNeeded() {
        // Removes the platform choice and both display variables. The summary PDF must still be
        // written.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QLatin1String(name));
        }
        test::TempDataDir out;
        const QString pdf = out.filePath(QStringLiteral("a.pdf"));
        const ProgramResult result =
            RunProgram(Report(QStringLiteral("summary"), pdf), environment);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY(QFileInfo(pdf).size() > 0);
    }
};

// Runs the tests with a non-GUI application object. The program under test runs as a separate
// process.
QTEST_GUILESS_MAIN(ReportCommandTest)
#include "ReportCommandTest.moc"
