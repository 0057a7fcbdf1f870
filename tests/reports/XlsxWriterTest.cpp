// The .xlsx writer at its row limit: the package is opened with Python's zipfile and the sheet
// parts are counted (LibreOffice reads the cells in test_reports_libreoffice).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "reports/XlsxWriter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

namespace {

// Sheet names from xl/workbook.xml; per sheet part: row count, last row number, last value.
QJsonObject ReadPackageParts(const QString& path, QString* error) {
    // The script finds sheet names by regex in xl/workbook.xml and assumes the parts are numbered
    // sheet1.xml onward in that order. For each part it counts row elements and takes the last row
    // number, the first t text and the last v value. A t element in a sheet part holds inline
    // text, so firstText finds the header only when it is written inline.
    static const QString kScript = QStringLiteral(
        "import json, re, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "names = re.findall(r'<sheet name=\"([^\"]*)\"', z.read('xl/workbook.xml').decode())\n"
        "sheets = []\n"
        "for i in range(1, len(names) + 1):\n"
        "    x = z.read('xl/worksheets/sheet%d.xml' % i).decode()\n"
        "    rows = re.findall(r'<row r=\"(\\d+)\"', x)\n"
        "    texts = re.findall(r'<t[^>]*>([^<]*)</t>', x)\n"
        "    values = re.findall(r'<v>([^<]*)</v>', x)\n"
        "    sheets.append({'rows': len(rows), 'last': int(rows[-1]) if rows else 0,\n"
        "                   'firstText': texts[0] if texts else '',\n"
        "                   'lastValue': values[-1] if values else ''})\n"
        "json.dump({'names': names, 'sheets': sheets}, sys.stdout)\n");
    QProcess python;
    // The interpreter path is fixed. The two-minute wait allows for scanning a million-row part. A
    // timeout or a nonzero exit returns an empty object with stderr as the error.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kScript, path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return QJsonObject();
    }
    // Output that does not parse as JSON also gives an empty object, which the caller treats as
    // failure.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

}  // namespace

class XlsxWriterTest : public QObject {
    Q_OBJECT

private slots:
    // 1,048,575 data rows and the header fill a sheet; the next row opens "行程2" with the
    // header repeated.
    void millionRowsFillOneSheet() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("million.xlsx"));
        XlsxWriter writer;
        QVERIFY(writer.open(path));
        QVERIFY(writer.beginSheet(QStringLiteral("行程"), {QStringLiteral("序号")}));
        // Writes the values 1 to kRowsPerSheet. Since the header takes sheet row 1, the first
        // sheet ends at value kRowsPerSheet − 1, and the last value must spill into "行程2".
        for (qint64 i = 1; i <= XlsxWriter::kRowsPerSheet; ++i) {
            if (!writer.writeRow({i})) {
                QFAIL(qPrintable(writer.errorText()));
            }
        }
        QVERIFY2(writer.finish(), qPrintable(writer.errorText()));
        QCOMPARE(writer.sheetNames(),
                 (QStringList{QStringLiteral("行程"), QStringLiteral("行程2")}));

        QString error;
        const QJsonObject package = ReadPackageParts(path, &error);
        QVERIFY2(!package.isEmpty(), qPrintable(error));
        QCOMPARE(package[QStringLiteral("names")].toArray(),
                 (QJsonArray{QStringLiteral("行程"), QStringLiteral("行程2")}));
        const QJsonArray sheets = package[QStringLiteral("sheets")].toArray();
        QCOMPARE(sheets.size(), 2);
        // The first sheet has kRowsPerSheet rows numbered up to kRowsPerSheet, ending with the
        // value kRowsPerSheet − 1. The second sheet has 2 rows: the repeated header, then the
        // value kRowsPerSheet.
        QCOMPARE(sheets[0][QStringLiteral("rows")].toInteger(), XlsxWriter::kRowsPerSheet);
        QCOMPARE(sheets[0][QStringLiteral("last")].toInteger(), XlsxWriter::kRowsPerSheet);
        QCOMPARE(sheets[0][QStringLiteral("lastValue")].toString(),
                 QString::number(XlsxWriter::kRowsPerSheet - 1));
        QCOMPARE(sheets[1][QStringLiteral("rows")].toInteger(), 2);
        QCOMPARE(sheets[1][QStringLiteral("firstText")].toString(), QStringLiteral("序号"));
        QCOMPARE(sheets[1][QStringLiteral("lastValue")].toString(),
                 QString::number(XlsxWriter::kRowsPerSheet));
    }
};

QTEST_GUILESS_MAIN(XlsxWriterTest)
#include "XlsxWriterTest.moc"
