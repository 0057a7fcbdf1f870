#include <xlsxwriter.h>
#include <zip.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "cards/WorkbookFile.h"
#include "reports/RecordExport.h"

using namespace station::cards;

namespace {

using Rows = QList<QList<QVariant>>;

// Cards!A1:D4 with a gap row and a cell beyond the heads, sheet "First" before it, and names of
// every kind the table list keeps or leaves out.
void WriteCardWorkbook(const QString& path) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* first = workbook_add_worksheet(workbook, "First");
    lxw_worksheet* cards = workbook_add_worksheet(workbook, "Cards");
    worksheet_write_string(first, 0, 0, "x", nullptr);
    worksheet_write_string(cards, 0, 0, "卡片内码", nullptr);
    worksheet_write_string(cards, 0, 1, "车牌号", nullptr);
    worksheet_write_string(cards, 0, 2, "卡片使用状态", nullptr);
    worksheet_write_string(cards, 0, 3, "驾驶员", nullptr);
    worksheet_write_number(cards, 1, 0, 1234567890, nullptr);
    worksheet_write_string(cards, 1, 1, "粤A12345", nullptr);
    worksheet_write_boolean(cards, 1, 2, 1, nullptr);
    worksheet_write_string(cards, 1, 3, "张三", nullptr);
    worksheet_write_string(cards, 3, 0, "00000012", nullptr);
    worksheet_write_boolean(cards, 3, 2, 0, nullptr);
    worksheet_write_number(cards, 3, 4, 2.5, nullptr);  // no head above it
    workbook_define_name(workbook, "CardArea", "=Cards!$B$1:$C$4");
    workbook_define_name(workbook, "formula", "=Cards!$A$2*2");
    workbook_define_name(workbook, "TwoAreas", "=Cards!$A$1:$B$2,Cards!$D$1:$D$2");
    workbook_define_name(workbook, "Cards!Local", "=Cards!$A$1:$B$2");
    workbook_define_name(workbook, "Constant", "=42");
    worksheet_autofilter(cards, 0, 0, 3, 3);  // adds a hidden built-in name
    QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
}

QString Soffice() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// LibreOffice's Excel 97 copy of an .xlsx; empty and `error` when it could not make one.
QString ConvertToXls(const QString& xlsx, const QString& folder, QString* error) {
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/lo-cards-XXXXXX"));
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(Soffice(), {QStringLiteral("--headless"),
                              QStringLiteral("-env:UserInstallation=") +
                                  QUrl::fromLocalFile(profile.path()).toString(),
                              QStringLiteral("--convert-to"), QStringLiteral("xls"),
                              QStringLiteral("--outdir"), folder, xlsx});
    if (!soffice.waitForFinished(120000) || soffice.exitCode() != 0) {
        *error = QString::fromUtf8(soffice.readAll());
        return {};
    }
    const QString xls =
        folder + QLatin1Char('/') + QFileInfo(xlsx).completeBaseName() + QStringLiteral(".xls");
    if (!QFileInfo::exists(xls)) {
        *error = QString::fromUtf8(soffice.readAll());
        return {};
    }
    return xls;
}

// The workbook at `xlsx` in `format`: itself, or LibreOffice's Excel 97 copy of it.
QString InFormat(const QString& xlsx, const QString& format, QString* error) {
    if (format == QLatin1String("xlsx")) {
        return xlsx;
    }
    return ConvertToXls(xlsx, QFileInfo(xlsx).path(), error);
}

// A package of the given parts, written with libzip.
void WriteZip(const QString& path, const QList<std::pair<QString, QByteArray>>& parts) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    for (const auto& [name, content] : parts) {
        zip_source_t* source =
            zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        QVERIFY(source);
        QVERIFY(zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    QCOMPARE(zip_close(archive), 0);
}

const QByteArray kWorkbookXml =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'"
    " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
    "<sheets><sheet name='Only' sheetId='1' r:id='rId1'/></sheets></workbook>";
const QByteArray kWorkbookRels =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' "
    "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' "
    "Target='worksheets/sheet1.xml'/>"
    "<Relationship Id='rId2' "
    "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings' "
    "Target='/xl/sharedStrings.xml'/>"
    "</Relationships>";
const QByteArray kPackageRels =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' "
    "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' "
    "Target='xl/workbook.xml'/>"
    "</Relationships>";
const QByteArray kSharedStrings =
    "<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
    "<si><r><t>卡片</t></r><r><rPr><b/></rPr><t>使用状态</t></r></si><si><t>x</t></si></sst>";

// What other programs need to open the package; the reader itself does without it.
const QByteArray kContentTypes =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='rels' "
    "ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
    "<Default Extension='xml' ContentType='application/xml'/>"
    "<Override PartName='/xl/workbook.xml' "
    "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/>"
    "<Override PartName='/xl/worksheets/sheet1.xml' "
    "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml'/>"
    "<Override PartName='/xl/sharedStrings.xml' "
    "ContentType='application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml'/>"
    "</Types>";

QByteArray SheetXml(const QByteArray& rows) {
    return "<worksheet "
           "xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// A one-sheet package with the given sheet rows; `workbook` replaces workbook.xml when given.
void WriteSmallXlsx(const QString& path, const QByteArray& rows,
                    const QByteArray& workbook = kWorkbookXml) {
    WriteZip(path, {{QStringLiteral("[Content_Types].xml"), kContentTypes},
                    {QStringLiteral("_rels/.rels"), kPackageRels},
                    {QStringLiteral("xl/workbook.xml"), workbook},
                    {QStringLiteral("xl/_rels/workbook.xml.rels"), kWorkbookRels},
                    {QStringLiteral("xl/sharedStrings.xml"), kSharedStrings},
                    {QStringLiteral("xl/worksheets/sheet1.xml"), SheetXml(rows)}});
}

// Numbers compare by value, whichever number type the reader chose.
bool SameCell(const QVariant& actual, const QVariant& expected) {
    const auto isNumber = [](const QVariant& v) {
        return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong;
    };
    if (isNumber(expected)) {
        return isNumber(actual) && actual.toDouble() == expected.toDouble();
    }
    return actual.typeId() == expected.typeId() && actual == expected;
}

QString Show(const QList<QVariant>& row) {
    QStringList cells;
    for (const QVariant& cell : row) {
        cells.append(cell.isValid() ? QStringLiteral("%1:%2").arg(cell.typeName(), cell.toString())
                                    : QStringLiteral("null"));
    }
    return cells.join(QStringLiteral(" | "));
}

void CompareTable(const QString& path, const QString& table, const QStringList& columns,
                  const Rows& expected) {
    QString error;
    std::unique_ptr<ImportTable> reader = OpenWorkbookTable(path, table, &error);
    QVERIFY2(reader, qPrintable(error));
    QCOMPARE(reader->columns(), columns);
    Rows rows;
    while (auto row = reader->nextRow(&error)) {
        rows.append(*row);
    }
    QCOMPARE(error, QString());
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QCOMPARE(rows[r].size(), expected[r].size());
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            QVERIFY2(SameCell(rows[r][c], expected[r][c]),
                     qPrintable(QStringLiteral("row %1: %2 expected %3")
                                    .arg(r)
                                    .arg(Show(rows[r]), Show(expected[r]))));
        }
    }
    QVERIFY(!reader->nextRow(&error));
    QCOMPARE(error, QString());
}

const QStringList kCardHeads{"卡片内码", "车牌号", "卡片使用状态", "驾驶员"};
const Rows kCardRows{
    {1234567890.0, QStringLiteral("粤A12345"), true, QStringLiteral("张三")},
    {QVariant(), QVariant(), QVariant(), QVariant()},
    {QStringLiteral("00000012"), QVariant(), false, QVariant()},
};
const Rows kAreaRows{
    {QStringLiteral("粤A12345"), true},
    {QVariant(), QVariant()},
    {QVariant(), false},
};

}  // namespace

class WorkbookFileTest : public QObject {
    Q_OBJECT

private slots:
    void picksTheSecondName_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one sheet") << QStringList{"Brumo$"} << "Brumo$";
        QTest::newRow("two") << QStringList{"Area", "Brumo$"} << "Brumo$";
        QTest::newRow("three") << QStringList{"a$", "b$", "c$"} << "b$";
    }
    void picksTheSecondName() {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(PickWorkbookTable(names), expected);
    }

    // The same workbook as .xlsx and, through LibreOffice, as .xls.
    void readsCardWorkbook_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
    }
    void readsCardWorkbook() {
        QFETCH(QString, format);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("cards.xlsx"));
        WriteCardWorkbook(path);
        if (format == QLatin1String("xls")) {
            if (Soffice().isEmpty()) {
                QSKIP("soffice is not installed: no Excel 97 copy can be made");
            }
            QString error;
            path = ConvertToXls(path, dir.path(), &error);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
        }

        QString error;
        const std::optional<QStringList> names = WorkbookTableNames(path, &error);
        QVERIFY2(names, qPrintable(error));
        // Names that are not one area are no tables: a constant, a formula, two areas.
        QCOMPARE(*names, QStringList({"CardArea", "Cards$", "First$"}));
        QCOMPARE(PickWorkbookTable(*names), QStringLiteral("Cards$"));

        CompareTable(path, QStringLiteral("Cards$"), kCardHeads, kCardRows);
        // An .xls knows its rows before they are read; an .xlsx streams them.
        const auto table = OpenWorkbookTable(path, QStringLiteral("Cards$"), &error);
        QVERIFY2(table, qPrintable(error));
        QCOMPARE(table->rowCount(),
                 format == QLatin1String("xls") ? std::optional<qint64>(3) : std::nullopt);
        CompareTable(path, QStringLiteral("CardArea"), {"车牌号", "卡片使用状态"}, kAreaRows);
        CompareTable(path, QStringLiteral("First$"), {"x"}, {});

        const QList<std::pair<QString, QString>> refused{
            {"Nope$", "找不到表：Nope$"},
            {"Local", "找不到表：Local"},
            {"formula", "名称 formula 不是一个工作表上的一个矩形区域"},
            {"TwoAreas", "名称 TwoAreas 不是一个工作表上的一个矩形区域"},
        };
        for (const auto& [table, text] : refused) {
            error.clear();
            QVERIFY2(!OpenWorkbookTable(path, table, &error), qPrintable(table));
            QCOMPARE(error, text);
        }
    }

    // One sheet and names that are no area: the sheet is the only table, so it is read.
    void namesThatAreNoAreaAreNoTables_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
    }
    void namesThatAreNoAreaAreNoTables() {
        QFETCH(QString, format);
        if (format == QLatin1String("xls") && Soffice().isEmpty()) {
            QSKIP("soffice is not installed: no Excel 97 copy can be made");
        }
        QTemporaryDir dir;
        const QString xlsx = dir.filePath(QStringLiteral("names.xlsx"));
        lxw_workbook* workbook = workbook_new(QFile::encodeName(xlsx).constData());
        lxw_worksheet* cars = workbook_add_worksheet(workbook, "Cars");
        worksheet_write_string(cars, 0, 0, "卡片内码", nullptr);
        worksheet_write_string(cars, 1, 0, "DN000001", nullptr);
        workbook_define_name(workbook, "Const", "=42");
        workbook_define_name(workbook, "Doubled", "=Cars!$A$2&Cars!$A$2");
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        QString error;
        const QString path = InFormat(xlsx, format, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        const std::optional<QStringList> names = WorkbookTableNames(path, &error);
        QVERIFY2(names, qPrintable(error));
        QCOMPARE(*names, QStringList{"Cars$"});
        QCOMPARE(PickWorkbookTable(*names), QStringLiteral("Cars$"));
        CompareTable(path, QStringLiteral("Cars$"), {"卡片内码"}, {{QStringLiteral("DN000001")}});
    }

    // An .xls keeps the last results of its formulas: numbers, texts (a long one over several
    // records), booleans; an error or an empty text is an empty cell.
    void readsXlsFormulaResults() {
        if (Soffice().isEmpty()) {
            QSKIP("soffice is not installed: no Excel 97 copy can be made");
        }
        QTemporaryDir dir;
        const QString xlsx = dir.filePath(QStringLiteral("formulas.xlsx"));
        QString longText;
        for (int i = 0; i < 5000; ++i) {
            longText += i % 2 ? QStringLiteral("鲁") : QStringLiteral("A");
        }
        // Written by hand: LibreOffice keeps the results as stored only in a package that asks
        // for no recalculation.
        WriteSmallXlsx(
            xlsx,
            "<row r='1'><c r='A1' t='inlineStr'><is><t>卡片内码</t></is></c>"
            "<c r='B1' t='inlineStr'><is><t>车牌号</t></is></c><c r='C1' t='s'><v>0</v></c></row>"
            "<row r='2'><c r='A2' t='str'><f>\"FORM\"&amp;\"0001\"</f><v>FORM0001</v></c>"
            "<c r='B2' t='inlineStr'><is><t>plain</t></is></c></row>"
            "<row r='3'><c r='A3'><f>12340000+2</f><v>12340002</v></c>"
            "<c r='B3' t='str'><f>\"鲁\"&amp;\"F4\"</f><v>鲁F4</v></c>"
            "<c r='C3' t='b'><f>1=1</f><v>1</v></c></row>"
            "<row r='4'><c r='A4' t='inlineStr'><is><t>PLAIN003</t></is></c>"
            "<c r='B4' t='e'><f>1/0</f><v>#DIV/0!</v></c>"
            "<c r='C4' t='str'><f>\"\"</f><v></v></c></row>"
            "<row r='5'><c r='A5' t='str'><f>REPT(\"A鲁\",2500)</f><v>" +
                longText.toUtf8() + "</v></c></row>");
        QString error;
        const QString path = ConvertToXls(xlsx, dir.path(), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));

        CompareTable(path, QStringLiteral("Only$"), {"卡片内码", "车牌号", "卡片使用状态"},
                     {{QStringLiteral("FORM0001"), QStringLiteral("plain"), QVariant()},
                      {12340002.0, QStringLiteral("鲁F4"), true},
                      {QStringLiteral("PLAIN003"), QVariant(), QVariant()},
                      {longText, QVariant(), QVariant()}});

        // A text result whose STRING record is gone is refused, not read as an empty cell.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype text =
            bytes.indexOf(QByteArray("\x08\x00\x00"
                                     "FORM0001",
                                     11));
        QVERIFY(text >= 4);
        QCOMPARE(bytes.mid(text - 4, 2), QByteArray::fromHex("0702"));
        bytes.replace(text - 4, 2, QByteArray::fromHex("ff0f"));  // a record of no meaning
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QVERIFY(!OpenWorkbookTable(path, QStringLiteral("Only$"), &error));
        QCOMPARE(error, QStringLiteral("无法读取文件：%1").arg(path));
    }

    // What the station's own export writes reads back: one sheet, so it is the table read.
    void readsStationExport_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << ".xls";
        QTest::newRow("xlsx") << ".xlsx";
    }
    void readsStationExport() {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export") + suffix);
        QList<station::reports::DetailRow> records;
        for (int i = 0; i < 3; ++i) {
            station::reports::DetailRow row;
            row.cardId = QStringLiteral("0000123%1").arg(i);
            row.plateNo = QStringLiteral("粤B0000%1").arg(i);
            row.ioDate = QDateTime(QDate(2026, 5, 1), QTime(8, i, 0));
            row.addr = 7 + i;
            row.ioState = QStringLiteral("1");
            records.append(row);
        }
        const auto outcome = station::reports::WriteDetailWorkbook(records, path, path);
        QVERIFY2(outcome.written, qPrintable(outcome.message));

        QString error;
        const std::optional<QStringList> names = WorkbookTableNames(path, &error);
        QVERIFY2(names, qPrintable(error));
        QCOMPARE(*names, QStringList{"Brumo$"});
        QCOMPARE(PickWorkbookTable(*names), QStringLiteral("Brumo$"));
        std::unique_ptr<ImportTable> table =
            OpenWorkbookTable(path, QStringLiteral("Brumo$"), &error);
        QVERIFY2(table, qPrintable(error));
        QCOMPARE(table->columns(), QStringList({"卡号", "车号", "时间", "机号", "刷卡次数"}));
        for (const auto& record : records) {
            const auto row = table->nextRow(&error);
            QVERIFY2(row, qPrintable(error));
            QCOMPARE(row->value(0), QVariant(record.cardId));
            QCOMPARE(row->value(1), QVariant(record.plateNo));
            QVERIFY(SameCell(row->value(3), double(record.addr)));
        }
        QVERIFY(!table->nextRow(&error));
        QCOMPARE(error, QString());
    }

    // Inline and rich texts, formula texts, errors, cells and rows without addresses, short rows.
    void readsXlsxCellKinds() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kinds.xlsx"));
        WriteSmallXlsx(
            path,
            "<row r='1'><c r='A1' t='inlineStr'><is><t>卡片内码</t></is></c>"
            "<c r='B1' "
            "t='inlineStr'><is><r><t>车牌</t></r><r><t>号</t></r><rPh><t>x</t></rPh></is></c>"
            "<c r='C1' t='s'><v>0</v></c></row>"
            "<row r='2'><c t='str'><f>A9</f><v>12345678</v></c><c t='e'><v>#N/A</v></c></row>"
            "<row><c r='C3' t='n'><v>1.5E3</v></c><c r='B3' t='s'><v>1</v></c></row>"
            "<row r='4' spans='1:3'/>"
            "<row r='5'><c r='A5' t='b'><v>1</v></c><c r='B5'/></row>");
        QString error;
        QCOMPARE(WorkbookTableNames(path, &error),
                 std::optional<QStringList>(QStringList{"Only$"}));
        CompareTable(path, QStringLiteral("Only$"), {"卡片内码", "车牌号", "卡片使用状态"},
                     {{QStringLiteral("12345678"), QVariant(), QVariant()},
                      {QVariant(), QStringLiteral("x"), 1500.0},
                      {QVariant(), QVariant(), QVariant()},
                      {true, QVariant(), QVariant()}});
    }

    // Damaged and hostile files end in an error text, never a crash or a runaway allocation.
    void refusesDamagedXlsx_data() {
        QTest::addColumn<QByteArray>("rows");      // sheet rows; "!" = not a zip at all
        QTest::addColumn<QByteArray>("workbook");  // empty = the good workbook.xml
        QTest::addColumn<QString>("expected");     // %1 = the path
        const QByteArray laughs =
            "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
            "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>]>";
        QTest::newRow("not a zip") << QByteArray("!") << QByteArray() << "无法打开文件：%1";
        QTest::newRow("entities in workbook")
            << QByteArray() << laughs + kWorkbookXml.mid(kWorkbookXml.indexOf("<workbook"))
            << "无法打开文件：%1";
        QTest::newRow("no sheets")
            << QByteArray() << QByteArray("<workbook><sheets/></workbook>") << "无法打开文件：%1";
        QTest::newRow("broken workbook xml")
            << QByteArray() << QByteArray("<workbook><sheets><sheet") << "无法打开文件：%1";
        QTest::newRow("column beyond the grid")
            << QByteArray("<row r='1'><c r='XFE1' t='s'><v>1</v></c></row>") << QByteArray()
            << "无法读取文件：%1";
        QTest::newRow("row beyond the grid")
            << QByteArray("<row r='1048577'><c t='s'><v>1</v></c></row>") << QByteArray()
            << "无法读取文件：%1";
        QTest::newRow("rows out of order")
            << QByteArray(
                   "<row r='3'><c t='s'><v>1</v></c></row><row r='2'><c t='s'><v>1</v></c></row>")
            << QByteArray() << "无法读取文件：%1";
        QTest::newRow("shared string out of range")
            << QByteArray("<row r='1'><c t='s'><v>99</v></c></row>") << QByteArray()
            << "无法读取文件：%1";
        QTest::newRow("cell on another row")
            << QByteArray("<row r='1'><c r='A2' t='s'><v>1</v></c></row>") << QByteArray()
            << "无法读取文件：%1";
    }
    void refusesDamagedXlsx() {
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, workbook);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.xlsx"));
        if (rows == "!") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PK\x03\x04 not really");
        } else {
            WriteSmallXlsx(path, rows, workbook.isEmpty() ? kWorkbookXml : workbook);
        }
        QString error;
        const std::optional<QStringList> names = WorkbookTableNames(path, &error);
        std::unique_ptr<ImportTable> table =
            names ? OpenWorkbookTable(path, QStringLiteral("Only$"), &error) : nullptr;
        // Damage past the heads shows while the rows are read.
        while (table && table->nextRow(&error)) {
        }
        QCOMPARE(error, expected.arg(path));
    }

    // A sheet part that entities would blow up, one whose single text is beyond the token cap,
    // and a truncated package: each read ends in an error.
    void refusesHostileSheets_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::newRow("entities in sheet") << QByteArray(
            "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'>]>"
            "<worksheet><sheetData><row><c "
            "t='inlineStr'><is><t>&a;</t></is></c></row></sheetData></worksheet>");
        QTest::newRow("one huge text")
            << QByteArray("<worksheet><sheetData><row><c t='inlineStr'><is><t>") +
                   QByteArray(48 * 1024 * 1024, 'a') +
                   "</t></is></c></row></sheetData></worksheet>";
        QTest::newRow("unterminated")
            << QByteArray("<worksheet><sheetData><row><c t='inlineStr'><is><t>a</t></is></c>");
    }
    void refusesHostileSheets() {
        QFETCH(QByteArray, sheet);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.xlsx"));
        WriteZip(path, {{QStringLiteral("xl/workbook.xml"), kWorkbookXml},
                        {QStringLiteral("xl/_rels/workbook.xml.rels"), kWorkbookRels},
                        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
        QString error;
        std::unique_ptr<ImportTable> table =
            OpenWorkbookTable(path, QStringLiteral("Only$"), &error);
        if (table) {
            while (table->nextRow(&error)) {
            }
        }
        QCOMPARE(error, QStringLiteral("无法读取文件：%1").arg(path));
    }

    // An .xls whose stored dimensions promise more cells than are accepted, and bytes that are
    // no workbook at all.
    void refusesDamagedXls() {
        QTemporaryDir dir;
        const QString noise = dir.filePath(QStringLiteral("noise.xls"));
        {
            QFile file(noise);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(700, '\x7f'));
        }
        QString error;
        QVERIFY(!WorkbookTableNames(noise, &error));
        QCOMPARE(error, QStringLiteral("无法打开文件：%1").arg(noise));

        const QString missing = dir.filePath(QStringLiteral("missing.xls"));
        QVERIFY(!WorkbookTableNames(missing, &error));
        QCOMPARE(error, QStringLiteral("无法打开文件：%1").arg(missing));

        // The station's export, with its sheet's DIMENSIONS record saying 1,000,000 × 200.
        const QString path = dir.filePath(QStringLiteral("huge.xls"));
        station::reports::DetailRow record;
        record.cardId = QStringLiteral("00001234");
        QVERIFY(station::reports::WriteDetailWorkbook({record}, path, path).written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf(QByteArray::fromHex("00020e00"));
        QVERIFY(at > 0);
        bytes.replace(at + 8, 4, QByteArray::fromHex("40420f00"));
        bytes.replace(at + 14, 2, QByteArray::fromHex("c800"));
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QVERIFY(!WorkbookTableNames(path, &error));
        QCOMPARE(error, QStringLiteral("无法读取文件：%1").arg(path));
    }
};

QTEST_GUILESS_MAIN(WorkbookFileTest)
#include "WorkbookFileTest.moc"
