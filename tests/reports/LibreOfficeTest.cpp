// LibreOffice opens the .xls and .xlsx files we write: every sheet converted to CSV holds the
// rows and columns we wrote, shown as a spreadsheet shows them.
#include <QTest>

#include "SampleRows.h"
#include "SpreadsheetReaders.h"
#include "reports/WorkbookWriter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {

struct SheetData {
    QString name;
    QStringList headers;
    QList<QVariantList> rows;
};

// Builds four sheets: 300 sample trips, a 20-row summary mixing text, integer, fractional and
// date-time values, the long texts, and one with headers but no rows.
QList<SheetData> SampleBook() {
    SheetData trips{QStringLiteral("行程明细"), test::SampleHeaders(), {}};
    for (int i = 0; i < 300; ++i) {
        trips.rows.append(test::SampleRow(i));
    }
    SheetData summary{QStringLiteral("汇总"),
                      {QStringLiteral("车牌"), QStringLiteral("趟数"), QStringLiteral("吨位"),
                       QStringLiteral("最后一次")},
                      {}};
    for (int i = 0; i < 20; ++i) {
        // For i = 2 the row is 津C2, 6, 2.5 and the date-time two days before kLastSecondOfJanuary.
        summary.rows.append({QStringLiteral("津C%1").arg(i), i * 3, i * 0.75 + 1,
                             test::kLastSecondOfJanuary.addDays(-i)});
    }
    // Texts at the cell limit span several CONTINUE records in the .xls string table.
    QString digits;
    // Builds 32767 characters cycling through 0 to 9. The third row adds a character outside the
    // BMP, which takes two UTF-16 units.
    for (int c = 0; c < 32767; ++c) {
        digits.append(QChar(u'0' + c % 10));
    }
    const SheetData longTexts{QStringLiteral("长文字"),
                              {QStringLiteral("文字")},
                              {{QVariant(digits)},
                               {QVariant(QString(32767, QChar(u'运')))},
                               {QVariant(QStringLiteral("车🚚") + QString(10000, QChar(u'é')))},
                               {QVariant(QStringLiteral("后"))}}};
    const SheetData empty{
        QStringLiteral("Empty sheet"), {QStringLiteral("甲"), QStringLiteral("乙")}, {}};
    return {trips, summary, longTexts, empty};
}

// Gives the header row followed by each value as ShownText renders it, so the empty sheet expects
// only its headers.
QList<QStringList> Shown(const SheetData& sheet) {
    QList<QStringList> rows{sheet.headers};
    for (const QVariantList& row : sheet.rows) {
        QStringList texts;
        for (const QVariant& value : row) {
            texts.append(test::ShownText(value));
        }
        rows.append(texts);
    }
    return rows;
}

}  // namespace

class LibreOfficeTest : public QObject {
    Q_OBJECT

private slots:
    // Skips every test in the class when soffice cannot be found.
    void initTestCase() {
        if (test::SofficePath().isEmpty()) {
            QSKIP(
                "LibreOffice (soffice) is not installed: install libreoffice-calc-nogui "
                "(scripts/install-deps) to check our workbooks with a real spreadsheet");
        }
    }

    void workbookOpensInLibreOffice_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << QStringLiteral("xls");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void workbookOpensInLibreOffice() {
        QFETCH(QString, suffix);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("trips.") + suffix);
        const QList<SheetData> book = SampleBook();
        const auto writer = WorkbookWriter::CreateForPath(path);
        QVERIFY(writer);
        QVERIFY(writer->open(path));
        QStringList names;
        for (const SheetData& sheet : book) {
            QVERIFY(writer->beginSheet(sheet.name, sheet.headers));
            for (const QVariantList& row : sheet.rows) {
                QVERIFY(writer->writeRow(row));
            }
            names.append(sheet.name);
        }
        QVERIFY2(writer->finish(), qPrintable(writer->errorText()));

        QList<QList<QStringList>> converted;
        QString error;
        // converted is compared to book by index, so its sheets are expected in the order of
        // names.
        QVERIFY2(test::ConvertWithLibreOffice(path, names, &converted, &error), qPrintable(error));
        QCOMPARE(converted.size(), book.size());
        for (qsizetype s = 0; s < book.size(); ++s) {
            const QList<QStringList> expected = Shown(book[s]);
            QCOMPARE(converted[s].size(), expected.size());
            // Comparing row by row makes a failure show the first row that differs.
            for (qsizetype r = 0; r < expected.size(); ++r) {
                QCOMPARE(converted[s][r], expected[r]);
            }
        }
        QCOMPARE(converted[0][1][4], QStringLiteral("2024-01-31 23:59:59"));
    }
};

QTEST_GUILESS_MAIN(LibreOfficeTest)
#include "LibreOfficeTest.moc"
