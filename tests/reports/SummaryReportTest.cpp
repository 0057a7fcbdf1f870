// The printed summary: the template beside the program, its placeholders filled and escaped,
// and the PDF it becomes, read back by pdftotext.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "reports/SummaryReport.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {

// The searched range, 07:00 to 19:00 on one day; every expected time text below follows from these
// two values, since vehicle swipes are minute offsets from kFrom and the total spans exactly kFrom
// to kTo.
const QDateTime kFrom(QDate(2024, 5, 1), QTime(7, 0));
const QDateTime kTo(QDate(2024, 5, 1), QTime(19, 0));

// Builds a vehicle row whose first and last swipes are minute offsets from kFrom: 10 and 250 give
// 07:10:00 and 11:10:00, and 20 and 720 give 07:20:00 and 19:00:00.
SummaryRow Vehicle(qint64 id, const QString& plate, const QString& card, int firstMinute,
                   int lastMinute, qint64 times) {
    SummaryRow row;
    row.id = id;
    row.plateNo = plate;
    row.cardId = card;
    row.firstSwipe = kFrom.addSecs(firstMinute * 60);
    row.lastSwipe = kFrom.addSecs(lastMinute * 60);
    row.swipeCount = times;
    return row;
}

// The total row: plate 合计, empty card, swipes spanning the whole range, and isTotal set so that a
// template's total block or the shipped template's bold styling picks it out.
SummaryRow Total(qint64 id, qint64 times) {
    SummaryRow row;
    row.id = id;
    row.plateNo = QStringLiteral("合计");
    row.firstSwipe = kFrom;
    row.lastSwipe = kTo;
    row.swipeCount = times;
    row.isTotal = true;
    return row;
}

// Row 2 holds <, > and & in its plate and card so every render exercises escaping; row 3 has equal
// first and last swipes; the total's 8 is 5 + 2 + 1.
QList<SummaryRow> ThreeVehicles() {
    return {Vehicle(1, "京A12345", "00012345", 10, 250, 5),
            Vehicle(2, "<b>&", "0001&2", 20, 720, 2), Vehicle(3, "津C003", "A0000003", 0, 0, 1),
            Total(4, 8)};
}

// Only the device varies between tests; the fixed print time makes {{printed}} come out as
// 2024-05-02 08:30:05.
ReportHeader Header(const QString& device) {
    ReportHeader header;
    header.from = kFrom;
    header.to = kTo;
    header.device = device;
    header.printed = QDateTime(QDate(2024, 5, 2), QTime(8, 30, 5));
    return header;
}

// Falls back to an empty string when loading fails, so a test that uses it fails on its
// comparisons rather than on an empty optional.
QString ShippedTemplate() {
    QString error;
    const std::optional<QString> html =
        LoadReportTemplate(QStringLiteral(STATION_SOURCE_DIR "/report/rpTotal.html"), &error);
    return html.value_or(QString());
}

// Looks only at the root frame's direct children and returns the first table, or nullptr when
// there is none; nested tables are not searched.
QTextTable* FirstTable(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            return table;
        }
    }
    return nullptr;
}

// Selects from the cell's first to last cursor position, giving the cell's text without its
// formatting; a cell with several paragraphs would have U+2029 between them.
QString CellText(QTextTable* table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// Runs pdftotext with -layout, writing to stdout ("-"), so each table row stays on one line and
// pages are separated by form feeds; a timeout after 30 seconds or a nonzero exit returns an empty
// text with stderr in *error.
QString PdfText(const QString& pdf, QString* error) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

// Checks the summary template's location and loading, rendering from small templates, the shipped
// template's layout as a QTextDocument, and the PDF, which pdftotext reads back.
class SummaryReportTest : public QObject {
    Q_OBJECT

private slots:
    // The template is looked for directly in the given program directory under the fixed name
    // rpTotal.html.
    void templatePath() {
        QCOMPARE(ReportTemplatePath(QStringLiteral("/opt/tripstation")),
                 QStringLiteral("/opt/tripstation/rpTotal.html"));
    }

    // The missing case puts a non-ASCII folder under the temp directory; its expected error is the
    // fixed sentence followed directly by the path. The build directory is expected to hold a
    // loadable copy identical to the source one.
    void loadTemplate_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("error");
        const QString missing = QDir::tempPath() + QStringLiteral("/无此目录/rpTotal.html");
        QTest::newRow("missing") << missing << false
                                 << QString("The following reporting project does not exist:" +
                                            missing);
        QTest::newRow("shipped") << QStringLiteral(STATION_SOURCE_DIR "/report/rpTotal.html")
                                 << true << QString();
        QTest::newRow("copied beside the program")
            << ReportTemplatePath(QStringLiteral(STATION_BINARY_DIR)) << true << QString();
    }
    void loadTemplate() {
        QFETCH(QString, path);
        QFETCH(bool, loads);
        QFETCH(QString, error);
        QString text;
        const std::optional<QString> html = LoadReportTemplate(path, &text);
        QCOMPARE(html.has_value(), loads);
        QCOMPARE(text, error);
        // Both loadable paths must give exactly the shipped text, and the error text must stay
        // empty on success.
        if (loads) {
            QCOMPARE(*html, ShippedTemplate());
        }
    }

    // An opening <!--rows--> marker with no matching end is refused, and the error names the
    // missing end marker.
    void templateWithoutRowsBlock() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("rpTotal.html"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body><h1>{{title}}</h1><!--rows--> no end</body></html>");
        file.close();
        QString error;
        QVERIFY(!LoadReportTemplate(path, &error));
        QVERIFY2(error.contains(QStringLiteral("<!--/rows-->")), qPrintable(error));
    }

    // Small templates show exactly what goes where.
    void render_data() {
        QTest::addColumn<QString>("templateHtml");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("expected");
        const QString rows = QStringLiteral("<!--rows-->[{{id}} {{plate}} {{times}}]<!--/rows-->");
        // With no total block, the total row goes through the rows block like a vehicle, as id 4,
        // and row 2's <b>& comes out as &lt;b&gt;&amp;.
        QTest::newRow("total with the rows block")
            << QString("{{title}}|" + rows + "|{{device}}") << "东区1号"
            << "运输车记数系统 汇总报表|[1 京A12345 5][2 &lt;b&gt;&amp; 2][3 津C003 1][4 合计 "
               "8]|东区1号";
        // With a total block present, the rows block gets only the three vehicles and the total
        // row fills the total block.
        QTest::newRow("total block of its own")
            << QString(rows + "<!--total-->({{plate}}={{times}})<!--/total-->") << ""
            << "[1 京A12345 5][2 &lt;b&gt;&amp; 2][3 津C003 1](合计=8)";
        // Output follows the template's order, so a total block placed first is rendered first.
        QTest::newRow("total block before the rows")
            << QString("<!--total-->{{plate}}<!--/total-->:" + rows) << ""
            << "合计:[1 京A12345 5][2 &lt;b&gt;&amp; 2][3 津C003 1]";
        QTest::newRow("range and print time") << "{{from}}~{{to}} @{{printed}}"
                                              << ""
                                              << "2024-05-01 07:00:00~2024-05-01 19:00:00 "
                                                 "@2024-05-02 08:30:05";
        // The total row's empty card gives nothing before its first slash, and its start and end
        // are the range ends.
        QTest::newRow("row times and cards")
            << "<!--rows-->{{card}}/{{start}}/{{end}};<!--/rows-->"
            << ""
            << "00012345/2024-05-01 07:10:00/2024-05-01 11:10:00;0001&amp;2/2024-05-01 "
               "07:20:00/2024-05-01 19:00:00;A0000003/2024-05-01 07:00:00/2024-05-01 "
               "07:00:00;/2024-05-01 07:00:00/2024-05-01 19:00:00;";
        // Double quotes are escaped too, as &quot;.
        QTest::newRow("device escaped") << "<p>{{device}}</p>"
                                        << "东区<1号> & \"西\""
                                        << "<p>东区&lt;1号&gt; &amp; &quot;西&quot;</p>";
        // An unknown name is left verbatim, while a known one with spaces inside the braces is
        // still filled.
        QTest::newRow("unknown placeholder kept") << "{{nope}} {{ title }}"
                                                  << ""
                                                  << "{{nope}} 运输车记数系统 汇总报表";
    }
    void render() {
        QFETCH(QString, templateHtml);
        QFETCH(QString, device);
        QFETCH(QString, expected);
        QCOMPARE(RenderSummaryReport(templateHtml, Header(device), ThreeVehicles()), expected);
    }

    // A value that looks like a placeholder is shown as it is, not filled in.
    void valuesAreNotPlaceholders() {
        // The plate {{title}} and the card {{id}} come out literally, so substituted values are
        // not scanned again for placeholders; the total row gives "合计 ;" because its card is
        // empty.
        QList<SummaryRow> rows{Vehicle(1, "{{title}}", "{{id}}", 0, 1, 1), Total(2, 1)};
        QCOMPARE(RenderSummaryReport(QStringLiteral("<!--rows-->{{plate}} {{card}};<!--/rows-->"),
                                     Header({}), rows),
                 QStringLiteral("{{title}} {{id}};合计 ;"));
    }

    // The shipped template as a document: one table row per summary row under the heads, the
    // values shown as they are, the total row bold.
    void shippedTemplateLaysOut() {
        // The device is escaped in the HTML; after setHtml the plain text shows it unescaped
        // again.
        const QString html =
            RenderSummaryReport(ShippedTemplate(), Header("东区<1号>"), ThreeVehicles());
        QTextDocument document;
        document.setHtml(html);
        const QString text = document.toPlainText();
        QVERIFY(text.contains(QStringLiteral("运输车记数系统 汇总报表")));
        QVERIFY(text.contains(QStringLiteral("2024-05-01 07:00:00 至 2024-05-01 19:00:00")));
        QVERIFY(text.contains(QStringLiteral("东区<1号>")));
        QVERIFY(text.contains(QStringLiteral("2024-05-02 08:30:05")));
        QTextTable* table = FirstTable(document);
        QVERIFY(table);
        // Five rows: the head row, three vehicles and the total; six columns.
        QCOMPARE(table->rows(), 5);
        QCOMPARE(table->columns(), 6);
        const QList<QStringList> expected{
            {"序号", "车号", "卡号", "开始时间", "结束时间", "刷卡次数"},
            {"1", "京A12345", "00012345", "2024-05-01 07:10:00", "2024-05-01 11:10:00", "5"},
            {"2", "<b>&", "0001&2", "2024-05-01 07:20:00", "2024-05-01 19:00:00", "2"},
            {"3", "津C003", "A0000003", "2024-05-01 07:00:00", "2024-05-01 07:00:00", "1"},
            {"4", "合计", "", "2024-05-01 07:00:00", "2024-05-01 19:00:00", "8"},
        };
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columns(); ++c) {
                cells << CellText(table, r, c);
            }
            QCOMPARE(cells, expected[r]);
        }
        // Reads the font weight at the start of the plate cell in the given row.
        const auto weight = [table](int row) {
            return table->cellAt(row, 1).firstCursorPosition().charFormat().fontWeight();
        };
        QVERIFY(weight(4) >= QFont::Bold);
        QVERIFY(weight(1) < QFont::Bold);
    }

    void pdfHoldsTheRows() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext is not installed: install poppler-utils (scripts/install-deps)");
        }
        test::TempDataDir dir;
        const QString pdf = dir.filePath(QStringLiteral("汇总.pdf"));
        QString error;
        QVERIFY2(WriteReportPdf(
                     RenderSummaryReport(ShippedTemplate(), Header("东区1号"), ThreeVehicles()),
                     pdf, &error),
                 qPrintable(error));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Every PDF file begins with this five-byte header.
        QCOMPARE(file.read(5), QByteArray("%PDF-"));
        const QString text = PdfText(pdf, &error);
        QVERIFY2(!text.isEmpty(), qPrintable(error));
        for (const QString& shown :
             {QStringLiteral("运输车记数系统 汇总报表"), QStringLiteral("京A12345"),
              QStringLiteral("<b>&"), QStringLiteral("津C003"), QStringLiteral("东区1号"),
              QStringLiteral("刷卡次数")}) {
            QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in ") + text));
        }
        // Cells are joined by \s+ because -layout pads columns with spaces; the trailing \b keeps
        // a longer number such as 80 from matching.
        static const QRegularExpression total(
            QStringLiteral("4\\s+合计\\s+2024-05-01 07:00:00\\s+2024-05-01 19:00:00\\s+8\\b"));
        QVERIFY2(total.match(text).hasMatch(), qPrintable(text));
        // The page footer, allowing any spacing; a one-page summary must show page 1 of 1.
        static const QRegularExpression footer(
            QStringLiteral("第\\s*1\\s*页\\s*/\\s*共\\s*1\\s*页"));
        QVERIFY2(footer.match(text).hasMatch(), qPrintable(text));
    }

    // A summary longer than a page: every page has the column heads and its number, every
    // vehicle is there once, the total comes last.
    void longSummaryOverPages() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext is not installed: install poppler-utils (scripts/install-deps)");
        }
        QList<SummaryRow> rows;
        // The plates 京B20000 to 京B20149 all have the same length, so no plate is a substring of
        // another and each count below is exact; the total is 150 × 3 = 450, with id 151.
        for (int i = 0; i < 150; ++i) {
            rows << Vehicle(i + 1, QStringLiteral("京B%1").arg(20000 + i),
                            QStringLiteral("%1").arg(i), i, i + 60, 3);
        }
        rows << Total(151, 450);
        test::TempDataDir dir;
        const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
        QString error;
        QVERIFY2(WriteReportPdf(RenderSummaryReport(ShippedTemplate(), Header("东区1号"), rows),
                                pdf, &error),
                 qPrintable(error));
        // Splits at pdftotext's form feeds and drops trailing blank pieces, so the page count
        // matches the footers.
        QStringList pages = PdfText(pdf, &error).split(QLatin1Char('\f'));
        while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
            pages.removeLast();
        }
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (qsizetype p = 0; p < pages.size(); ++p) {
            QVERIFY2(pages[p].contains(QStringLiteral("刷卡次数")), qPrintable(pages[p]));
            // Page p + 1 must show its own number and the total page count.
            const QRegularExpression footer(QStringLiteral("第\\s*%1\\s*页\\s*/\\s*共\\s*%2\\s*页")
                                                .arg(p + 1)
                                                .arg(pages.size()));
            QVERIFY2(footer.match(pages[p]).hasMatch(), qPrintable(pages[p]));
        }
        const QString all = pages.join(QString());
        // Exactly one occurrence per plate means no row is lost or repeated at a page break.
        for (int i = 0; i < 150; ++i) {
            QCOMPARE(all.count(QStringLiteral("京B%1").arg(20000 + i)), 1);
        }
        // By default .* does not cross a newline, so 151, 合计 and 450 must share a line on the last
        // page.
        static const QRegularExpression total(QStringLiteral("151\\s+合计.*450"));
        QVERIFY2(total.match(pages.last()).hasMatch(), qPrintable(pages.last()));
    }

    void pdfToAnUnwritablePlace() {
        test::TempDataDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The parent path is a regular file, so the PDF cannot be created; the error must start
        // with 无法写入文件 and no file may appear.
        const QString pdf = dir.filePath(QStringLiteral("plain.txt/汇总.pdf"));
        QString error;
        QVERIFY(!WriteReportPdf(QStringLiteral("<p>x</p>"), pdf, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法写入文件")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(pdf));
    }
};

// QTEST_MAIN provides an application object, which QTextDocument and PDF writing use.
QTEST_MAIN(SummaryReportTest)
#include "SummaryReportTest.moc"
