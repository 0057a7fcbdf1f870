// The CSV writer: bytes on disk (BOM, quoting, CRLF) and the rows Python's csv module reads.
#include <QFile>
#include <QTest>

#include "SampleRows.h"
#include "SpreadsheetReaders.h"
#include "reports/CsvWriter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {

// Returns an empty array when the file cannot be opened, so the later byte comparison fails
// instead of the test stopping here.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class CsvWriterTest : public QObject {
    Q_OBJECT

private slots:
    // Quoting is expected only for a comma, a double quote, a line feed or a carriage return.
    // Spaces and semicolons stay bare, and an inner quote is doubled.
    void fieldsAreQuotedOnlyWhenNeeded_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QVariant(QStringLiteral("京A12345")) << QByteArray("京A12345");
        QTest::newRow("comma") << QVariant(QStringLiteral("a,b")) << QByteArray("\"a,b\"");
        QTest::newRow("quote") << QVariant(QStringLiteral("say \"hi\""))
                               << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("line feed") << QVariant(QStringLiteral("a\nb")) << QByteArray("\"a\nb\"");
        QTest::newRow("carriage return")
            << QVariant(QStringLiteral("a\rb")) << QByteArray("\"a\rb\"");
        QTest::newRow("spaces only") << QVariant(QStringLiteral(" a b ")) << QByteArray(" a b ");
        QTest::newRow("semicolon") << QVariant(QStringLiteral("a;b")) << QByteArray("a;b");
        // A null value and an empty text both give an empty field.
        QTest::newRow("empty text") << QVariant(QString()) << QByteArray();
        QTest::newRow("null") << QVariant() << QByteArray();
        QTest::newRow("int") << QVariant(-42) << QByteArray("-42");
        QTest::newRow("largest qint64")
            << QVariant(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
        // The double rows expect plain decimal text with no exponent and no trailing zeros: 12.0
        // gives 12 and 1e20 gives all 21 digits.
        QTest::newRow("double") << QVariant(1234.5) << QByteArray("1234.5");
        QTest::newRow("tenth") << QVariant(0.1) << QByteArray("0.1");
        QTest::newRow("whole double") << QVariant(12.0) << QByteArray("12");
        QTest::newRow("large double") << QVariant(1e20) << QByteArray("100000000000000000000");
        QTest::newRow("small double") << QVariant(0.000125) << QByteArray("0.000125");
        QTest::newRow("date-time")
            << QVariant(test::kLastSecondOfJanuary) << QByteArray("2024-01-31 23:59:59");
        // This row checks that month, day, hour, minute and second are zero-padded to two digits.
        QTest::newRow("morning") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)))
                                 << QByteArray("2024-03-05 07:08:09");
    }
    void fieldsAreQuotedOnlyWhenNeeded() {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, field);
        WorkbookCell cell;
        QString type;
        // FromVariant must accept the value before Field() can be compared.
        QVERIFY(WorkbookCell::FromVariant(value, &cell, &type));
        QCOMPARE(CsvWriter::Field(cell), field);

        // The same value as the only field of a file, read back by Python.
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("one.csv"));
        CsvWriter writer;
        // The second field "end" keeps the line non-empty when the first field is empty, so Python
        // still reads one row.
        QVERIFY(writer.open(path) && writer.beginSheet(QStringLiteral("x"), {}) &&
                writer.writeRow({value, QStringLiteral("end")}) && writer.finish());
        // The file must be the UTF-8 byte order mark, the field, ",end" and a CRLF.
        QCOMPARE(ReadAll(path), QByteArray("\xEF\xBB\xBF") + field + ",end\r\n");
        QList<QStringList> rows;
        QString error;
        QVERIFY2(test::ReadCsvWithPython(path, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        // For a quoted field the expected text drops the outer quotes and turns each doubled quote
        // back into one. A bare field is expected as written.
        QCOMPARE(rows[0].value(0),
                 QString::fromUtf8(field.startsWith('"')
                                       ? field.mid(1, field.size() - 2).replace("\"\"", "\"")
                                       : field));
    }

    void fileReadsBackRowForRow() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("trips.csv"));
        CsvWriter writer;
        QVERIFY(writer.open(path));
        QVERIFY(writer.beginSheet(QStringLiteral("行程"), test::SampleHeaders()));
        QList<QStringList> expected{test::SampleHeaders()};
        // There are 200 sample rows after the header, and expected holds each value as ShownText
        // renders it.
        for (int i = 0; i < 200; ++i) {
            const QVariantList row = test::SampleRow(i);
            QVERIFY(writer.writeRow(row));
            QStringList texts;
            for (const QVariant& v : row) {
                texts.append(test::ShownText(v));
            }
            expected.append(texts);
        }
        QVERIFY2(writer.finish(), qPrintable(writer.errorText()));

        const QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Line ends are CRLF; the only bare line feeds are inside quoted texts of the sample.
        const qsizetype quotedLineFeeds = std::count_if(
            expected.cbegin(), expected.cend(),
            [](const QStringList& r) { return r.join(QString()).contains(QLatin1Char('\n')); });
        // One CRLF per row, header included, means no text holds a CRLF of its own. The bare line
        // feeds are then set against the number of rows containing one, which expects each such
        // row to hold exactly one.
        QCOMPARE(bytes.count("\r\n"), qsizetype(expected.size()));
        QCOMPARE(bytes.count('\n') - bytes.count("\r\n"), quotedLineFeeds);
        // Without a line feed in the sample, the previous check would prove nothing.
        QVERIFY(quotedLineFeeds > 0);

        QList<QStringList> rows;
        QString error;
        QVERIFY2(test::ReadCsvWithPython(path, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QCOMPARE(rows[r], expected[r]);
        }
        // Row 1 is the first data row, and its fifth column pins the date-time text.
        QCOMPARE(rows[1][4], QStringLiteral("2024-01-31 23:59:59"));
    }

    // The rows expect a later sheet's headers to appear as a row only when they are non-empty and
    // differ from the first sheet's.
    void secondSheetGoesOnInTheSameTable_data() {
        QTest::addColumn<QStringList>("secondHeaders");
        QTest::addColumn<bool>("headerRepeated");
        QTest::newRow("same headers")
            << QStringList{QStringLiteral("车牌"), QStringLiteral("趟数")} << false;
        QTest::newRow("other headers") << QStringList{QStringLiteral("司机")} << true;
        QTest::newRow("no headers") << QStringList{} << false;
    }
    void secondSheetGoesOnInTheSameTable() {
        QFETCH(QStringList, secondHeaders);
        QFETCH(bool, headerRepeated);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("two.csv"));
        const QStringList headers{QStringLiteral("车牌"), QStringLiteral("趟数")};
        CsvWriter writer;
        QVERIFY(writer.open(path));
        QVERIFY(writer.beginSheet(QStringLiteral("一"), headers));
        QVERIFY(writer.writeRow({QStringLiteral("京A1"), 1}));
        QVERIFY(writer.beginSheet(QStringLiteral("二"), secondHeaders));
        QVERIFY(writer.writeRow({QStringLiteral("京A2"), 2}));
        QVERIFY(writer.finish());
        QList<QStringList> rows;
        QString error;
        QVERIFY2(test::ReadCsvWithPython(path, &rows, &error), qPrintable(error));
        QList<QStringList> expected{headers, {QStringLiteral("京A1"), QStringLiteral("1")}};
        if (headerRepeated) {
            expected.append(secondHeaders);
        }
        expected.append({QStringLiteral("京A2"), QStringLiteral("2")});
        QCOMPARE(rows, expected);
    }

    // More rows than a .xls sheet holds stay in one table under one header row.
    void noRowLimit() {
        CsvWriter writer;
        // This test expects a rowsPerSheet() of 0 from a writer that never splits a sheet.
        QCOMPARE(writer.rowsPerSheet(), qint64(0));
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("many.csv"));
        constexpr int kRows = 70000;
        QVERIFY(writer.open(path));
        QVERIFY(writer.beginSheet(QStringLiteral("Brumo"), {QStringLiteral("序号")}));
        for (int i = 1; i <= kRows; ++i) {
            QVERIFY(writer.writeRow({i}));
        }
        QVERIFY2(writer.finish(), qPrintable(writer.errorText()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 70000 data rows plus the header make 70001 line ends. The header text appears once and
        // the file ends with the last number.
        QCOMPARE(bytes.count("\r\n"), qsizetype(kRows + 1));
        QCOMPARE(bytes.count("序号"), qsizetype(1));
        QVERIFY(bytes.endsWith("\r\n70000\r\n"));
        // The writer must not have begun a second sheet on its own.
        QCOMPARE(writer.sheetNames(), QStringList{QStringLiteral("Brumo")});
    }
};

QTEST_GUILESS_MAIN(CsvWriterTest)
#include "CsvWriterTest.moc"
