// The own .xls writer, read back by FreeXL and checked record by record where FreeXL cannot
// tell (sheet offsets, the string table's CONTINUE records and its EXTSST index).
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include "CompoundFileReader.h"
#include "SampleRows.h"
#include "SpreadsheetReaders.h"
#include "reports/XlsWriter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;
using test::XlsCell;
using test::XlsSheet;

namespace {

struct SheetData {
    QString name;
    QStringList headers;
    QList<QVariantList> rows;
};

// Each step runs only while every earlier one succeeded, so after the first failure the remaining
// calls, finish() included, are skipped. errorText() is read either way, so the error describes
// the first failing step.
bool WriteXls(const QString& path, const QList<SheetData>& sheets, QString* error) {
    XlsWriter writer;
    bool ok = writer.open(path);
    for (const SheetData& sheet : sheets) {
        ok = ok && writer.beginSheet(sheet.name, sheet.headers);
        for (const QVariantList& row : sheet.rows) {
            ok = ok && writer.writeRow(row);
        }
    }
    ok = ok && writer.finish();
    *error = writer.errorText();
    return ok;
}

// What FreeXL should give for a value we wrote.
XlsCell Expected(const QVariant& value) {
    // Builds the cell FreeXL must report for one written value. For every kind other than text and
    // date-time, including int, qint64 and float, it expects a DOUBLE cell. So an integer written
    // must come back as DOUBLE, never as FreeXL's INT type.
    XlsCell cell;
    // Empty texts are written as empty cells.
    if (!value.isValid() || value.isNull() ||
        (value.metaType().id() == QMetaType::QDateTime && !value.toDateTime().isValid()) ||
        (value.metaType().id() == QMetaType::QString && value.toString().isEmpty())) {
        // Null, invalid and empty-text values and invalid date-times all expect a NULL cell. For
        // example, QVariant(QString()) must leave a gap rather than an empty string.
        cell.type = FREEXL_CELL_NULL;
    } else if (value.metaType().id() == QMetaType::QString) {
        cell.type = FREEXL_CELL_SST_TEXT;
        cell.text = value.toString();
    } else if (value.metaType().id() == QMetaType::QDateTime) {
        cell.type = FREEXL_CELL_DATETIME;
        // Date-times are compared to the second, so 23:59:59.900 is expected back as "2024-01-31
        // 23:59:59".
        cell.text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } else {
        cell.type = FREEXL_CELL_DOUBLE;
        cell.number = value.toDouble();
    }
    return cell;
}

// Prints 17 significant digits so that two doubles differing only in their last bit still print
// differently in a failure message.
QString Describe(const XlsCell& cell) {
    return test::FreeXlCellTypeName(cell.type) + QLatin1Char(':') +
           (cell.type == FREEXL_CELL_DOUBLE || cell.type == FREEXL_CELL_INT
                ? QString::number(cell.number, 'g', 17)
                : cell.text);
}

// Compares a whole sheet read by FreeXL with what was written.
bool SheetMatches(const XlsSheet& sheet, const SheetData& data, QString* why) {
    // The expected grid is the header row, stored as text, followed by the data rows. With no
    // headers there is no header row, so the sheet starts with data.
    QList<QVariantList> rows;
    if (!data.headers.isEmpty()) {
        QVariantList header;
        for (const QString& h : data.headers) {
            header.append(h);
        }
        rows.append(header);
    }
    rows.append(data.rows);
    // The column count is taken from the widest row. Shorter rows are padded with NULL cells at
    // the comparison below. For example, rows {1,2,3} and {null,"x"} give 2 rows × 3 columns, with
    // cell (1,2) expected NULL.
    qsizetype columns = 0;
    for (const QVariantList& row : rows) {
        columns = std::max(columns, row.size());
    }
    if (sheet.name != data.name || sheet.rows != quint32(rows.size()) ||
        sheet.columns != quint16(columns)) {
        *why = QStringLiteral("sheet %1: %2 × %3, expected %4: %5 × %6")
                   .arg(sheet.name)
                   .arg(sheet.rows)
                   .arg(sheet.columns)
                   .arg(data.name)
                   .arg(rows.size())
                   .arg(columns);
        return false;
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < columns; ++c) {
            const XlsCell want = Expected(c < rows[r].size() ? rows[r][c] : QVariant());
            const XlsCell& got = sheet.cells[r][c];
            // Type, text and number must all match exactly. For text cells the expected number
            // stays at its default, and for numbers the text stays empty.
            if (got.type != want.type || got.text != want.text || got.number != want.number) {
                *why = QStringLiteral("%1 row %2 column %3: got %4, expected %5")
                           .arg(data.name)
                           .arg(r)
                           .arg(c)
                           .arg(Describe(got), Describe(want));
                return false;
            }
        }
    }
    return true;
}

// Returns the "Workbook" stream of the compound file, or an empty array if the file cannot be
// opened or parsed. A caller can pass its own reader to inspect sector counts afterwards;
// otherwise a local one is used and discarded.
QByteArray WorkbookStream(const QString& path, test::CompoundFileReader* reader = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    test::CompoundFileReader own;
    test::CompoundFileReader& r = reader ? *reader : own;
    return r.read(file.readAll()) ? r.stream(QStringLiteral("Workbook")) : QByteArray();
}

// Reads the SST and its CONTINUE records the way a reader must: a string that runs past its
// record goes on in the next one after a repeated flags byte; a string that starts a record has
// none. Counts strings split in 8-bit and in UTF-16 form.
struct ParsedSst {
    // Strings are kept in SST order, so they can be compared with the writer's first-use order.
    QStringList strings;
    // Each split is counted by the form the string was in at the record boundary, not by the form
    // it resumes in.
    int splitCompressed = 0;
    int splitWide = 0;
};
// Locates the first SST record (id 0x00FC), then walks its strings across following CONTINUE
// records (0x003C). It fails on a missing record, a split 3-byte header, or rich-text or phonetic
// flags.
bool ParseSst(const QList<test::BiffRecord>& records, ParsedSst* sst, QString* why) {
    qsizetype first = 0;
    while (first < records.size() && records[first].id != 0x00FC) {
        ++first;
    }
    if (first == records.size()) {
        *why = QStringLiteral("no SST");
        return false;
    }
    qsizetype rec = first;
    // String data starts after the SST's 8-byte header. The second 32-bit word of that header is
    // the unique-string count read next.
    qsizetype pos = 8;
    const quint32 unique = qFromLittleEndian<quint32>(records[first].data.constData() + 4);
    // Moves to the next record and resets the position to 0. It succeeds only if that record is a
    // CONTINUE, so any other record ends the string table.
    auto nextRecord = [&]() {
        ++rec;
        pos = 0;
        return rec < records.size() && records[rec].id == 0x003C;
    };
    for (quint32 i = 0; i < unique; ++i) {
        // A string starting exactly at a record boundary moves into the next CONTINUE at offset 0,
        // with no repeated flags byte.
        if (pos == records[rec].data.size() && !nextRecord()) {
            *why = QStringLiteral("string %1 has no record").arg(i);
            return false;
        }
        const QByteArray& d = records[rec].data;
        // The 16-bit character count and the flags byte must lie in one record; a header
        // straddling two records is reported.
        if (pos + 3 > d.size()) {
            *why = QStringLiteral("header of string %1 split").arg(i);
            return false;
        }
        const quint16 count = qFromLittleEndian<quint16>(d.constData() + pos);
        // Flag bit 0 selects UTF-16. Any 0x0C bit would add rich-text or phonetic fields this
        // parser does not skip, so those strings are rejected.
        bool wide = (d[pos + 2] & 0x01) != 0;
        if ((d[pos + 2] & 0x0C) != 0) {
            *why = QStringLiteral("string %1 has rich text or phonetic flags").arg(i);
            return false;
        }
        pos += 3;
        QString text;
        // The count is in UTF-16 code units, like QString::size(), so "车🚚" counts 3.
        while (text.size() < count) {
            // At a record end in mid-string, the split is counted first. Then the new CONTINUE's
            // byte 0 is read as a fresh flags byte, which may switch between 8-bit and UTF-16, and
            // pos skips past it.
            if (pos == records[rec].data.size()) {
                (wide ? sst->splitWide : sst->splitCompressed)++;
                if (!nextRecord()) {
                    *why = QStringLiteral("string %1 runs out of records").arg(i);
                    return false;
                }
                wide = (records[rec].data[0] & 0x01) != 0;
                pos = 1;
            }
            const QByteArray& part = records[rec].data;
            const qsizetype unit = wide ? 2 : 1;
            // Takes as many whole characters as remain, both in the string and in the record. For
            // example, 10 bytes left in UTF-16 form yield at most 5 characters.
            const qsizetype n =
                std::min<qsizetype>(count - text.size(), (part.size() - pos) / unit);
            for (qsizetype k = 0; k < n; ++k) {
                // In 8-bit form each byte is a code point from 0 to 255, widened directly to
                // QChar.
                text.append(wide ? QChar(qFromLittleEndian<quint16>(part.constData() + pos + k * 2))
                                 : QChar(uchar(part[pos + k])));
            }
            pos += n * unit;
        }
        sst->strings.append(text);
    }
    return true;
}

}  // namespace

class XlsWriterTest : public QObject {
    Q_OBJECT

private slots:
    // One row per kind of cell that Expected distinguishes, plus edge values. 2^53 is the largest
    // integer a double holds with every smaller integer also exact. A surrogate pair covers text
    // beyond the BMP. Null and invalid date-times must become gaps.
    void cellKindsReadBack_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("Chinese text") << QVariant(QStringLiteral("京A·12345 运输车"));
        QTest::newRow("Latin-1 text") << QVariant(QStringLiteral("Größe café ©"));
        QTest::newRow("text beyond the BMP") << QVariant(QStringLiteral("车🚚"));
        QTest::newRow("empty text") << QVariant(QString());
        // This must stay text "00012345" and must not become the number 12345.
        QTest::newRow("text of digits") << QVariant(QStringLiteral("00012345"));
        QTest::newRow("int") << QVariant(42);
        QTest::newRow("negative int") << QVariant(-7);
        QTest::newRow("largest exact integer") << QVariant(qint64(1) << 53);
        QTest::newRow("double") << QVariant(1234.5);
        QTest::newRow("float") << QVariant(0.25f);
        QTest::newRow("date-time") << QVariant(test::kLastSecondOfJanuary);
        QTest::newRow("leap day noon") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
        QTest::newRow("1900-03-01") << QVariant(QDateTime(QDate(1900, 3, 1), QTime(0, 0)));
        QTest::newRow("midnight") << QVariant(QDateTime(QDate(2023, 12, 31), QTime(0, 0)));
        QTest::newRow("milliseconds dropped")
            << QVariant(QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59, 900)));
        QTest::newRow("null") << QVariant();
        QTest::newRow("invalid date-time") << QVariant(QDateTime());
    }
    void cellKindsReadBack() {
        QFETCH(QVariant, value);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("cell.xls"));
        // The trailing "end" cell makes the tested value an interior cell, so a NULL value must
        // appear as a gap inside a written row.
        const SheetData sheet{QStringLiteral("单元格"),
                              {QStringLiteral("值"), QStringLiteral("后")},
                              {{value, QStringLiteral("end")}}};
        QString error;
        QVERIFY2(WriteXls(path, {sheet}, &error), qPrintable(error));
        QList<XlsSheet> sheets;
        QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        QVERIFY2(SheetMatches(sheets[0], sheet, &error), qPrintable(error));
    }

    void severalSheetsAndTheirRecords() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("several.xls"));
        QList<QVariantList> trips;
        // Forty sample rows give the first sheet enough data to span several records.
        for (int i = 0; i < 40; ++i) {
            trips.append(test::SampleRow(i));
        }
        // The four sheets are: a full one, one with only a header, one without a header whose rows
        // are ragged, and one whose 3-wide first row exceeds its 2-wide header, giving 3 columns.
        const QList<SheetData> data{
            {QStringLiteral("行程明细"), test::SampleHeaders(), trips},
            {QStringLiteral("空表"), {QStringLiteral("甲"), QStringLiteral("乙")}, {}},
            {QStringLiteral("NoHeader"), {}, {{1, 2, 3}, {QVariant(), QStringLiteral("x")}}},
            {QStringLiteral("汇总 2024"),
             {QStringLiteral("车牌"), QStringLiteral("趟数")},
             {{QStringLiteral("京A10000"), 12, 3.5}, {QStringLiteral("京A10007"), 0}}},
        };
        QString error;
        QVERIFY2(WriteXls(path, data, &error), qPrintable(error));

        QList<XlsSheet> sheets;
        QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
        QCOMPARE(sheets.size(), data.size());
        for (qsizetype i = 0; i < data.size(); ++i) {
            QVERIFY2(SheetMatches(sheets[i], data[i], &error), qPrintable(error));
        }

        const QByteArray stream = WorkbookStream(path);
        QList<test::BiffRecord> records;
        QVERIFY(test::SplitBiffRecords(stream, &records));
        QVERIFY(!records.isEmpty());
        // 8224 bytes is the BIFF8 limit for record data; longer content must be carried on in
        // CONTINUE records. The failure message shows the offending record id in hex.
        for (const test::BiffRecord& r : records) {
            QVERIFY2(r.data.size() <= 8224, qPrintable(QString::number(r.id, 16)));
        }
        // The stream must open with a BOF whose type word, at offset 2, is 0x0005: the workbook
        // globals.
        QCOMPARE(records.first().id, quint16(0x0809));
        QCOMPARE(qFromLittleEndian<quint16>(records.first().data.constData() + 2), quint16(0x0005));
        // Each BOUNDSHEET points at a worksheet BOF; the sheets end with EOF.
        QList<qint64> offsets;
        for (const test::BiffRecord& r : records) {
            if (r.id == 0x0085) {
                // The first 32 bits of each BOUNDSHEET hold a stream offset. It is matched against
                // each record's offset as reported by SplitBiffRecords, which must be where the
                // record's header starts.
                offsets.append(qFromLittleEndian<quint32>(r.data.constData()));
            }
        }
        // There is one BOUNDSHEET per sheet, including the header-only one, and each must hit a
        // BOF of type 0x0010.
        QCOMPARE(offsets.size(), data.size());
        for (qint64 offset : offsets) {
            const auto bof =
                std::find_if(records.cbegin(), records.cend(),
                             [offset](const test::BiffRecord& r) { return r.offset == offset; });
            QVERIFY(bof != records.cend());
            QCOMPARE(bof->id, quint16(0x0809));
            QCOMPARE(qFromLittleEndian<quint16>(bof->data.constData() + 2), quint16(0x0010));
        }
        QCOMPARE(records.last().id, quint16(0x000A));
        const auto codePage =
            std::find_if(records.cbegin(), records.cend(),
                         [](const test::BiffRecord& r) { return r.id == 0x0042; });
        QVERIFY(codePage != records.cend());
        // Code page 1200 is UTF-16, which the workbook needs for the Chinese sheet names and
        // texts.
        QCOMPARE(qFromLittleEndian<quint16>(codePage->data.constData()), quint16(1200));
    }

    void largeStringTableRunsIntoContinueRecords() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("strings.xls"));
        static const QString kHan = QStringLiteral("运输车记数系统砂石土方京津冀鲁豫晋");
        QStringList texts;
        for (int k = 0; k < 3000; ++k) {
            QString text;
            // Every fourth text has no letters and is just its number, e.g. k=3 gives "3". The
            // others have (k*7)%61+1 letters, Han for even k and Latin for odd k. For example, k=1
            // gives 8 letters, "bcdefghi1". The number suffix keeps every text unique.
            const int length = k % 4 == 3 ? 0 : (k * 7) % 61 + 1;
            for (int c = 0; c < length; ++c) {
                text.append(k % 2 == 0 ? kHan[(k + c) % kHan.size()] : QChar(u'a' + (k + c) % 26));
            }
            texts.append(text + QString::number(k));
        }
        // Long texts of both kinds so that strings split over CONTINUE records in 8-bit and in
        // UTF-16 form. FreeXL joins a string from at most two records, so each stays under 4,111
        // UTF-16 characters; longer ones are read back by LibreOffice (test_reports_libreoffice).
        for (int k = 0; k < 40; ++k) {
            // Lengths run from 1000 (k=0) to 3925 (k=39), alternating Han and Latin runs.
            const int length = 1000 + k * 75;
            texts.append(k % 2 == 0 ? QString(length, kHan[k % kHan.size()])
                                    : QString(length, QChar(u'A' + k % 26)));
        }
        // A surrogate pair followed by 3000 'é' is 3,003 UTF-16 units long.
        texts.append(QStringLiteral("车🚚") + QString(3000, QChar(u'é')));
        SheetData sheet{
            QStringLiteral("字符串"), {QStringLiteral("文字"), QStringLiteral("序号")}, {}};
        for (qsizetype k = 0; k < texts.size(); ++k) {
            // The row index goes in the second column, so each row also carries a number cell.
            sheet.rows.append({texts[k], int(k)});
        }
        QString error;
        QVERIFY2(WriteXls(path, {sheet}, &error), qPrintable(error));
        QList<XlsSheet> sheets;
        QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
        QCOMPARE(sheets.size(), 1);
        QVERIFY2(SheetMatches(sheets[0], sheet, &error), qPrintable(error));

        QList<test::BiffRecord> records;
        const QByteArray stream = WorkbookStream(path);
        QVERIFY(test::SplitBiffRecords(stream, &records));
        ParsedSst sst;
        QVERIFY2(ParseSst(records, &sst, &error), qPrintable(error));
        // The expected SST holds the two headers first, then every text in row order. It requires
        // the writer to store each string once, in first-use order.
        const QStringList unique = QStringList{sheet.headers} + texts;
        QCOMPARE(sst.strings, unique);
        QVERIFY2(sst.splitCompressed > 0 && sst.splitWide > 0,
                 qPrintable(QStringLiteral("%1 8-bit and %2 UTF-16 strings split")
                                .arg(sst.splitCompressed)
                                .arg(sst.splitWide)));

        // EXTSST: every bucket points at the header of string n × dsst, relative to its record.
        const auto ext = std::find_if(records.cbegin(), records.cend(),
                                      [](const test::BiffRecord& r) { return r.id == 0x00FF; });
        QVERIFY(ext != records.cend());
        // The first 16-bit word is the number of strings per bucket. Each following 8-byte bucket
        // holds a 32-bit stream position at bytes 0–3 and a 16-bit in-record offset at bytes 4–5.
        const quint16 perBucket = qFromLittleEndian<quint16>(ext->data.constData());
        QVERIFY(perBucket >= 8);
        const qsizetype buckets = (ext->data.size() - 2) / 8;
        // The bucket count is a ceiling division. With 2 + 3000 + 40 + 1 = 3043 strings and 8 per
        // bucket, that is 381 buckets.
        QCOMPARE(buckets, (unique.size() + perBucket - 1) / perBucket);
        for (qsizetype b = 0; b < buckets; ++b) {
            const quint32 at = qFromLittleEndian<quint32>(ext->data.constData() + 2 + b * 8);
            const quint16 inRecord = qFromLittleEndian<quint16>(ext->data.constData() + 6 + b * 8);
            const auto holder =
                std::find_if(records.cbegin(), records.cend(), [at](const test::BiffRecord& r) {
                    // The holding record is the one whose 4-byte header plus data spans the
                    // position. The in-record offset is therefore measured from the record header,
                    // not from its data.
                    return r.offset <= at && at < r.offset + 4 + r.data.size();
                });
            QVERIFY(holder != records.cend());
            QCOMPARE(qint64(inRecord), at - holder->offset);
            // The bytes at the position must be the 16-bit character count of string b ×
            // perBucket, so the bucket points at a string header and not into characters.
            QCOMPARE(qFromLittleEndian<quint16>(stream.constData() + at),
                     quint16(unique[b * perBucket].size()));
        }
    }

    // 65,535 data rows and the header fill one sheet; one more row opens "Brumo2" with the
    // header repeated. Unique long texts make the workbooks big enough to need DIFAT sectors.
    // Date-times are sparse here: FreeXL converts them day by day, slowly.
    void sixtyFiveThousandRowsFillOneSheet() {
        test::TempDataDir dir;
        const QStringList headers{QStringLiteral("序号"), QStringLiteral("车牌"),
                                  QStringLiteral("说明"), QStringLiteral("重量"),
                                  QStringLiteral("时间")};
        // A 60-character filler plus the row number makes every text long and unique, growing the
        // string table and the file.
        const QString filler(60, QChar(u'运'));
        // A date appears only every 4096th row and in the last two rows before the limit, so both
        // edges of the first sheet carry one.
        auto row = [&filler](int i) -> QVariantList {
            return {i + 1, QStringLiteral("京B%1").arg(i % 50),
                    QString(filler + QString::number(i)), i * 0.5,
                    i % 4096 == 0 || i >= XlsWriter::kRowsPerSheet - 2
                        ? QVariant(test::kLastSecondOfJanuary.addSecs(-i))
                        : QVariant()};
        };
        // The first run writes exactly enough rows to fill one sheet with its header. The second
        // run writes one more, which must open a second sheet.
        for (const qint64 dataRows : {XlsWriter::kRowsPerSheet - 1, XlsWriter::kRowsPerSheet}) {
            const QString path = dir.filePath(QStringLiteral("rows%1.xls").arg(dataRows));
            XlsWriter writer;
            QVERIFY(writer.open(path));
            QVERIFY(writer.beginSheet(QStringLiteral("Brumo"), headers));
            for (int i = 0; i < dataRows; ++i) {
                QVERIFY(writer.writeRow(row(i)));
            }
            QVERIFY2(writer.finish(), qPrintable(writer.errorText()));
            const bool spills = dataRows == XlsWriter::kRowsPerSheet;
            const QStringList names =
                spills ? QStringList{QStringLiteral("Brumo"), QStringLiteral("Brumo2")}
                       : QStringList{QStringLiteral("Brumo")};
            QCOMPARE(writer.sheetNames(), names);

            QList<XlsSheet> sheets;
            QString error;
            QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
            QCOMPARE(sheets.size(), spills ? 2 : 1);
            SheetData first{QStringLiteral("Brumo"), headers, {}};
            // In both runs the first sheet holds the header and the first kRowsPerSheet − 1 rows.
            for (int i = 0; i < XlsWriter::kRowsPerSheet - 1; ++i) {
                first.rows.append(row(i));
            }
            QVERIFY2(SheetMatches(sheets[0], first, &error), qPrintable(error));
            test::CompoundFileReader reader;
            QVERIFY(!WorkbookStream(path, &reader).isEmpty());
            // DIFAT sectors are needed once the FAT has more sectors than the compound-file header
            // can list. On failure, the message reports the FAT sector count.
            QVERIFY2(reader.difatSectors() > 0,
                     qPrintable(QStringLiteral("%1 FAT sectors").arg(reader.fatSectors())));
            if (spills) {
                const SheetData second{
                    QStringLiteral("Brumo2"), headers, {row(int(XlsWriter::kRowsPerSheet - 1))}};
                QVERIFY2(SheetMatches(sheets[1], second, &error), qPrintable(error));
            }
        }
    }

    // A 31-character base name is already at the .xls sheet-name limit. The spill sheet would be
    // named base + "2", at 32 characters. The overflowing writeRow must fail and name that sheet,
    // finish must fail, and no file may remain.
    void continuationNameOverLimitIsAnError() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("long.xls"));
        const QString base(31, QChar(u'表'));
        XlsWriter writer;
        QVERIFY(writer.open(path));
        QVERIFY(writer.beginSheet(base, {QStringLiteral("序号")}));
        for (int i = 0; i < XlsWriter::kRowsPerSheet - 1; ++i) {
            QVERIFY(writer.writeRow({i}));
        }
        QVERIFY(!writer.writeRow({-1}));
        QVERIFY2(writer.errorText().contains(base + QLatin1Char('2')),
                 qPrintable(writer.errorText()));
        QVERIFY(!writer.finish());
        QVERIFY(!QFile::exists(path));
    }

    // kColumns cells, alternating numbers and text, fill one row exactly. One more cell must be
    // refused with an error mentioning kColumns + 1, and no file may be left.
    void columnsUpToTheLimitAndNoFurther() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.xls"));
        QVariantList full;
        for (int c = 0; c < XlsWriter::kColumns; ++c) {
            full.append(c % 2 == 0 ? QVariant(c) : QVariant(QStringLiteral("列%1").arg(c)));
        }
        const SheetData sheet{QStringLiteral("宽"), {}, {full}};
        QString error;
        QVERIFY2(WriteXls(path, {sheet}, &error), qPrintable(error));
        QList<XlsSheet> sheets;
        QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
        // sheets.value(0) yields a default sheet if FreeXL found none, so the mismatch is reported
        // rather than indexing past the end.
        QVERIFY2(SheetMatches(sheets.value(0), sheet, &error), qPrintable(error));

        QVariantList tooWide = full;
        tooWide.append(QStringLiteral("多一列"));
        const QString refused = dir.filePath(QStringLiteral("too-wide.xls"));
        QVERIFY(!WriteXls(refused, {{QStringLiteral("宽"), {}, {tooWide}}}, &error));
        QVERIFY2(error.contains(QString::number(XlsWriter::kColumns + 1)), qPrintable(error));
        QVERIFY(!QFile::exists(refused));
    }

    void valuesAnXlsCannotHoldAreRefused_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("mentioned");
        // Text one character over kTextLength cannot fit a cell, and 2^53 + 1 cannot be held
        // exactly as a double. Each error must mention the offending length or value.
        QTest::newRow("text over 32767")
            << QVariant(QString(XlsWriter::kTextLength + 1, QLatin1Char('x')))
            << QString::number(XlsWriter::kTextLength + 1);
        QTest::newRow("integer past 2^53")
            << QVariant((qint64(1) << 53) + 1) << QString::number((qint64(1) << 53) + 1);
    }
    void valuesAnXlsCannotHoldAreRefused() {
        QFETCH(QVariant, value);
        QFETCH(QString, mentioned);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("refused.xls"));
        QString error;
        QVERIFY(
            !WriteXls(path, {{QStringLiteral("表"), {QStringLiteral("值")}, {{value}}}}, &error));
        QVERIFY2(error.contains(mentioned), qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    // A one-cell workbook's stream stays under the 4096-byte cutoff, so it must be stored in the
    // mini stream with a mini FAT. streams().value(0) gives a default entry if there is none.
    void tinyWorkbookLivesInTheMiniStream() {
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("tiny.xls"));
        const SheetData sheet{QStringLiteral("小"), {QStringLiteral("甲")}, {{1}}};
        QString error;
        QVERIFY2(WriteXls(path, {sheet}, &error), qPrintable(error));
        test::CompoundFileReader reader;
        const QByteArray stream = WorkbookStream(path, &reader);
        QVERIFY2(!stream.isEmpty(), qPrintable(reader.errorText()));
        QVERIFY(stream.size() < 4096);
        QVERIFY(reader.streams().value(0).mini);
        QVERIFY(reader.miniFatSectors() > 0);
        QList<XlsSheet> sheets;
        QVERIFY2(test::ReadXlsWithFreeXl(path, &sheets, &error), qPrintable(error));
        QVERIFY2(SheetMatches(sheets.value(0), sheet, &error), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(XlsWriterTest)
#include "XlsWriterTest.moc"
