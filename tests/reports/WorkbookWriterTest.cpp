// What every workbook writer shares: choice by suffix, failures that leave the target as it
// was, misuse, values no format takes, sheet names.
#include <QDir>
#include <QFile>
#include <QTest>

#include "SampleRows.h"
#include "reports/CsvWriter.h"
#include "reports/XlsWriter.h"
#include "reports/XlsxWriter.h"
#include "support/TempDataDir.h"

using namespace station;
using namespace station::reports;

// Lets WorkbookFormat serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(station::reports::WorkbookFormat)

namespace {

// Row-name prefix and format for each writer; each data function loops over this list, so every
// test runs once per format.
const QList<QPair<const char*, WorkbookFormat>> kFormats{
    {"xls", WorkbookFormat::Xls}, {"xlsx", WorkbookFormat::Xlsx}, {"csv", WorkbookFormat::Csv}};

// The lower-case suffix for a format; the final empty return is only reached for a value outside
// the enum.
QString Suffix(WorkbookFormat format) {
    switch (format) {
        case WorkbookFormat::Xls:
            return QStringLiteral("xls");
        case WorkbookFormat::Xlsx:
            return QStringLiteral("xlsx");
        case WorkbookFormat::Csv:
            return QStringLiteral("csv");
    }
    return QString();
}

// Lists every entry, including hidden ones, sorted by name; comparing two listings shows whether a
// write left any stray or temporary file in the folder.
QStringList Listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// An empty array when the file cannot be opened.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens, begins sheet 行程 with the sample headers and writes 20 sample rows, stopping at the first
// refusal. It does not call finish, so each test checks finish separately; a row written after it
// is data row 21.
bool WriteSample(WorkbookWriter& writer, const QString& path) {
    bool ok = writer.open(path) && writer.beginSheet(QStringLiteral("行程"), test::SampleHeaders());
    for (int i = 0; ok && i < 20; ++i) {
        ok = writer.writeRow(test::SampleRow(i));
    }
    return ok;
}

}  // namespace

class WorkbookWriterTest : public QObject {
    Q_OBJECT

private:
    // A shared body for the _data functions, one row per format; it is private, so QTest does not
    // run it as a test.
    void eachFormat() {
        QTest::addColumn<WorkbookFormat>("format");
        for (const auto& [name, format] : kFormats) {
            QTest::newRow(name) << format;
        }
    }

private slots:
    // The column is an int, with -1 meaning no format. Suffixes match in any case, and only the
    // last one counts: a.2024.01.xls is xls, and a.xls.bak has none. A folder with a suffix in its
    // name does not matter, and .xlsm is not accepted.
    void formatFollowsTheSuffix_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");  // -1: none
        QTest::newRow(".xls") << QStringLiteral("/tmp/a.xls") << int(WorkbookFormat::Xls);
        QTest::newRow(".XLS") << QStringLiteral("/tmp/A.XLS") << int(WorkbookFormat::Xls);
        QTest::newRow(".Xls") << QStringLiteral("b.Xls") << int(WorkbookFormat::Xls);
        QTest::newRow(".xlsx") << QStringLiteral("/tmp/a.xlsx") << int(WorkbookFormat::Xlsx);
        QTest::newRow(".XLSX") << QStringLiteral("报表.XLSX") << int(WorkbookFormat::Xlsx);
        QTest::newRow(".csv") << QStringLiteral("/tmp/a.csv") << int(WorkbookFormat::Csv);
        QTest::newRow(".CSV") << QStringLiteral("/tmp/A.CSV") << int(WorkbookFormat::Csv);
        QTest::newRow("two dots") << QStringLiteral("/tmp/a.2024.01.xls")
                                  << int(WorkbookFormat::Xls);
        QTest::newRow("folder with a suffix")
            << QStringLiteral("/tmp/d.xls/a.csv") << int(WorkbookFormat::Csv);
        QTest::newRow(".txt") << QStringLiteral("/tmp/a.txt") << -1;
        QTest::newRow(".xls.bak") << QStringLiteral("/tmp/a.xls.bak") << -1;
        QTest::newRow("no suffix") << QStringLiteral("/tmp/xls") << -1;
        QTest::newRow(".xlsm") << QStringLiteral("/tmp/a.xlsm") << -1;
    }
    void formatFollowsTheSuffix() {
        QFETCH(QString, path);
        QFETCH(int, format);
        const std::optional<WorkbookFormat> found = WorkbookWriter::FormatForPath(path);
        QString error;
        // With no format, both lookups give nothing and the error must mention .xlsx.
        const std::unique_ptr<WorkbookWriter> writer = WorkbookWriter::CreateForPath(path, &error);
        if (format < 0) {
            QVERIFY(!found);
            QVERIFY(!writer);
            QVERIFY2(error.contains(QStringLiteral(".xlsx")), qPrintable(error));
            return;
        }
        QVERIFY(found);
        QCOMPARE(int(*found), format);
        QVERIFY(writer);
        // Exactly one of the three casts succeeds: the one for the writer class that matches the
        // suffix.
        QCOMPARE(dynamic_cast<XlsWriter*>(writer.get()) != nullptr,
                 format == int(WorkbookFormat::Xls));
        QCOMPARE(dynamic_cast<XlsxWriter*>(writer.get()) != nullptr,
                 format == int(WorkbookFormat::Xlsx));
        QCOMPARE(dynamic_cast<CsvWriter*>(writer.get()) != nullptr,
                 format == int(WorkbookFormat::Csv));
    }

    // Three unwritable targets per format: a missing folder, a parent that is a regular file, and
    // a target that is an existing directory.
    void unwritableTargetFails_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QString>("relative");
        for (const auto& [name, format] : kFormats) {
            const QString file = QStringLiteral("out.") + QString::fromLatin1(name);
            QTest::addRow("%s: folder missing", name)
                << format << QStringLiteral("missing/") + file;
            QTest::addRow("%s: parent is a file", name)
                << format << QStringLiteral("plain.txt/") + file;
            QTest::addRow("%s: target is a folder", name)
                << format << QStringLiteral("folder.") + QString::fromLatin1(name);
        }
    }
    void unwritableTargetFails() {
        QFETCH(WorkbookFormat, format);
        QFETCH(QString, relative);
        test::TempDataDir dir;
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        // plain.txt must exist as a file so that the "parent is a file" path cannot be created.
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("x") == 1);
        plain.close();
        // A folder.<suffix> directory is created so that the "target is a folder" case finds a
        // directory at the target path.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.") + Suffix(format)));
        // Taken before writing so the check below can prove that a failed write leaves the folder
        // exactly as it was.
        const QStringList before = Listing(dir.path());
        const QString path = dir.filePath(relative);

        const auto writer = WorkbookWriter::Create(format);
        const bool written = WriteSample(*writer, path);
        // finish must fail as well, and the error must quote the path with native separators.
        QVERIFY(!writer->finish());
        QVERIFY(!written);
        QVERIFY2(writer->errorText().contains(QDir::toNativeSeparators(path)),
                 qPrintable(writer->errorText()));
        QCOMPARE(Listing(dir.path()), before);
        QVERIFY(!QFileInfo(path).isFile());
    }

    void folderGoneBeforeFinishFails_data() { eachFormat(); }
    // The folder disappears after the rows are written but before finish: finish must fail, no
    // file may appear, and the writer stays failed, so a later writeRow is refused too.
    void folderGoneBeforeFinishFails() {
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("usb"));
        const QString folder = dir.filePath(QStringLiteral("usb"));
        const QString path = folder + QStringLiteral("/out.") + Suffix(format);
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(WriteSample(*writer, path));
        QVERIFY(QDir(folder).removeRecursively());  // the stick is pulled
        QVERIFY(!writer->finish());
        QVERIFY(!writer->errorText().isEmpty());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!writer->writeRow({1}));  // stays failed
    }

    void failureKeepsTheOldFile_data() { eachFormat(); }
    // A pre-existing 12-byte file must survive a failed write: the bool in data row 21 is refused,
    // the error names the type and the row, finish fails, and the folder holds only the old file.
    void failureKeepsTheOldFile() {
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("report.") + Suffix(format));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") == 12);
        old.close();
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(WriteSample(*writer, path));
        QVERIFY(!writer->writeRow({QStringLiteral("ok"), QVariant(true)}));
        QVERIFY2(writer->errorText().contains(QStringLiteral("bool")),
                 qPrintable(writer->errorText()));
        QVERIFY2(writer->errorText().contains(QStringLiteral("第 21 行")),
                 qPrintable(writer->errorText()));
        QVERIFY(!writer->finish());
        QCOMPARE(ReadAll(path), QByteArray("old contents"));
        QCOMPARE(Listing(dir.path()), QStringList{QStringLiteral("report.") + Suffix(format)});
    }

    void successReplacesTheOldFileAndLeavesNothingBehind_data() { eachFormat(); }
    // After a successful finish the old file is replaced by more than 100 bytes of the new format
    // and nothing else is left in the folder; a second finish is refused and leaves the file
    // unchanged.
    void successReplacesTheOldFileAndLeavesNothingBehind() {
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("report.") + Suffix(format));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") == 12);
        old.close();
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(WriteSample(*writer, path));
        QVERIFY2(writer->finish(), qPrintable(writer->errorText()));
        const QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.size() > 100);
        // The expected start of each file: the compound-document signature for .xls, a ZIP local
        // header for the .xlsx package, and the UTF-8 BOM for CSV.
        const QByteArray magic = format == WorkbookFormat::Xls    ? QByteArray("\xD0\xCF\x11\xE0")
                                 : format == WorkbookFormat::Xlsx ? QByteArray("PK\x03\x04")
                                                                  : QByteArray("\xEF\xBB\xBF");
        QVERIFY(bytes.startsWith(magic));
        QCOMPARE(Listing(dir.path()), QStringList{QStringLiteral("report.") + Suffix(format)});
        QVERIFY(!writer->finish());  // only once
        QCOMPARE(ReadAll(path), bytes);
    }

    // Four wrong call orders per format.
    void misuseIsReported_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QString>("misuse");
        for (const auto& [name, format] : kFormats) {
            for (const char* misuse :
                 {"row before sheet", "finish without sheet", "open twice", "sheet before open"}) {
                QTest::addRow("%s: %s", name, misuse) << format << QString::fromLatin1(misuse);
            }
        }
    }
    // Each misuse must be refused with an error text, after which finish fails and the folder
    // stays empty; "sheet before open" calls beginSheet on a writer that was never opened.
    void misuseIsReported() {
        QFETCH(WorkbookFormat, format);
        QFETCH(QString, misuse);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("m.") + Suffix(format));
        const auto writer = WorkbookWriter::Create(format);
        bool refused = false;
        if (misuse == QLatin1String("row before sheet")) {
            refused = writer->open(path) && !writer->writeRow({1});
        } else if (misuse == QLatin1String("finish without sheet")) {
            refused = writer->open(path) && !writer->finish();
        } else if (misuse == QLatin1String("open twice")) {
            refused = writer->open(path) && !writer->open(path);
        } else {
            refused = !writer->beginSheet(QStringLiteral("表"), {});
        }
        QVERIFY(refused);
        QVERIFY(!writer->errorText().isEmpty());
        QVERIFY(!writer->finish());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(Listing(dir.path()), QStringList());
    }

    // Values no writer takes: bool, a date without a time, bytes, NaN, infinity and a quint64
    // beyond the qint64 range. The error must name the type, say 有限 for a non-finite number, or
    // quote the unsigned value itself.
    void valuesNoFormatTakesAreRefused_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("mentioned");
        for (const auto& [name, format] : kFormats) {
            QTest::addRow("%s: bool", name) << format << QVariant(true) << QStringLiteral("bool");
            QTest::addRow("%s: date alone", name)
                << format << QVariant(QDate(2024, 1, 31)) << QStringLiteral("QDate");
            QTest::addRow("%s: bytes", name)
                << format << QVariant(QByteArray("x")) << QStringLiteral("QByteArray");
            QTest::addRow("%s: NaN", name)
                << format << QVariant(std::nan("")) << QStringLiteral("有限");
            QTest::addRow("%s: infinity", name)
                << format << QVariant(HUGE_VAL) << QStringLiteral("有限");
            QTest::addRow("%s: unsigned past qint64", name)
                << format << QVariant(std::numeric_limits<quint64>::max())
                << QStringLiteral("18446744073709551615");
        }
    }
    void valuesNoFormatTakesAreRefused() {
        QFETCH(WorkbookFormat, format);
        QFETCH(QVariant, value);
        QFETCH(QString, mentioned);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("v.") + Suffix(format));
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(
            writer->open(path) &&
            writer->beginSheet(QStringLiteral("表"), {QStringLiteral("甲"), QStringLiteral("乙")}));
        // The refused value sits in the second cell, so the error must name column 2, counting
        // from 1.
        QVERIFY(!writer->writeRow({1, value}));
        QVERIFY2(writer->errorText().contains(mentioned), qPrintable(writer->errorText()));
        QVERIFY2(writer->errorText().contains(QStringLiteral("第 2 列")),
                 qPrintable(writer->errorText()));
        QVERIFY(!writer->finish());
        QVERIFY(!QFile::exists(path));
    }

    // .xlsx goes through C strings, where U+0000 would end a text early: refused there only.
    void textWithNulCharacter_data() { eachFormat(); }
    // Text containing U+0000 is refused by the .xlsx writer only, with an error naming U+0000;
    // whether finish succeeds and whether the file exists follow from that.
    void textWithNulCharacter() {
        QFETCH(WorkbookFormat, format);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("nul.") + Suffix(format));
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(writer->open(path) &&
                writer->beginSheet(QStringLiteral("表"), {QStringLiteral("甲")}));
        const bool accepted =
            writer->writeRow({QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))});
        QCOMPARE(accepted, format != WorkbookFormat::Xlsx);
        QCOMPARE(writer->finish(), accepted);
        QCOMPARE(QFile::exists(path), accepted);
        if (!accepted) {
            QVERIFY2(writer->errorText().contains(QStringLiteral("U+0000")),
                     qPrintable(writer->errorText()));
        }
    }

    void sheetNamesFollowSpreadsheetRules_data() {
        QTest::addColumn<WorkbookFormat>("format");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        for (const auto& [name, format] : kFormats) {
            if (format == WorkbookFormat::Csv) {
                continue;  // a CSV file has no sheet names
            }
            QTest::addRow("%s: 31 characters", name)
                << format << QStringList{QString(31, QChar(u'表'))} << true;
            QTest::addRow("%s: 32 characters", name)
                << format << QStringList{QString(32, QChar(u'表'))} << false;
            QTest::addRow("%s: empty", name) << format << QStringList{QString()} << false;
            for (const char* bad : {"a:b", "a/b", "a\\b", "a?b", "a*b", "a[b", "a]b"}) {
                QTest::addRow("%s: %s", name, bad)
                    << format << QStringList{QString::fromLatin1(bad)} << false;
            }
            QTest::addRow("%s: apostrophe first", name)
                << format << QStringList{QStringLiteral("'a")} << false;
            QTest::addRow("%s: apostrophe inside", name)
                << format << QStringList{QStringLiteral("a'b")} << true;
            QTest::addRow("%s: History", name)
                << format << QStringList{QStringLiteral("history")} << false;
            QTest::addRow("%s: same name in other case", name)
                << format << QStringList{QStringLiteral("Trips"), QStringLiteral("TRIPS")} << false;
            QTest::addRow("%s: distinct names", name)
                << format << QStringList{QStringLiteral("行程"), QStringLiteral("汇总 (1)")}
                << true;
        }
    }
    // Each name begins a sheet holding one row, and the chain stops at the first refusal. In every
    // refused case the refused name is the last one listed, so the error must contain
    // names.last().
    void sheetNamesFollowSpreadsheetRules() {
        QFETCH(WorkbookFormat, format);
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        test::TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("n.") + Suffix(format));
        const auto writer = WorkbookWriter::Create(format);
        QVERIFY(writer->open(path));
        bool ok = true;
        for (const QString& name : names) {
            ok = ok && writer->beginSheet(name, {QStringLiteral("甲")}) && writer->writeRow({1});
        }
        ok = ok && writer->finish();
        QCOMPARE(ok, accepted);
        QCOMPARE(QFile::exists(path), accepted);
        if (!accepted) {
            QVERIFY2(writer->errorText().contains(names.last()), qPrintable(writer->errorText()));
        } else {
            // On success the writer reports the sheet names in the order they were begun.
            QCOMPARE(writer->sheetNames(), names);
        }
    }
};

// Runs without a GUI application, since the writers need none.
QTEST_GUILESS_MAIN(WorkbookWriterTest)
#include "WorkbookWriterTest.moc"
