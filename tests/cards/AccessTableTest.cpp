/*
 * Exercises the Access table reader in three ways. It opens a table in a fixture file and reads
 * typed rows until the end. It refuses input it cannot read, with a message that names the table
 * or the file. It turns one bound cell's text into a QVariant according to the column's type.
 * Cases that need the fixture skip when the file is absent.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// libmdb's header needs glib's types first.
#include <glib.h>
#include <mdbtools.h>

#include "cards/AccessTable.h"

using namespace station::cards;

namespace {

// An absolute path outside the build tree; every case that needs it skips when the file is absent.
const QString kFixture = QStringLiteral("/work/shared/fixtures/mdb/DateTestDatabase.mdb");

}  // namespace

class AccessTableTest : public QObject {
    Q_OBJECT

private slots:
    void readsTableWithTypedCells() {
        if (!QFile::exists(kFixture)) {
            QSKIP("the Access fixture is not on this machine");
        }
        // Starts non-empty so the check after the loop proves the reader clears the message
        // instead of leaving a previous one.
        QString error = QStringLiteral("stale");
        auto table = OpenAccessTable(kFixture, QStringLiteral("DateTest"), &error);
        QVERIFY2(table, qPrintable(error));
        QCOMPARE(table->columns(), QStringList({"IDCol", "DateTimeCol", "DateCol", "TimeCol",
                                                "LongTextCol", "ShortTextCol"}));
        QCOMPARE(table->rowCount(), std::optional<qint64>(6));

        QList<QList<QVariant>> rows;
        // nextRow returns no row at the end; an empty error then tells a clean end apart from a
        // failed read.
        while (auto row = table->nextRow(&error)) {
            QCOMPARE(row->size(), 6);
            rows.append(*row);
        }
        QCOMPARE(error, QString());
        QCOMPARE(rows.size(), 6);
        for (int i = 0; i < rows.size(); ++i) {
            // The ID column reads as LongLong numbered 1 to 6, and the date-time column reads as
            // text.
            QCOMPARE(rows[i][0].typeId(), QMetaType::LongLong);
            QCOMPARE(rows[i][0].toLongLong(), qint64(i + 1));
            QCOMPARE(rows[i][1].typeId(), QMetaType::QString);
        }
        QCOMPARE(rows[0][4], QVariant(QStringLiteral("Hello")));
        QCOMPARE(rows[1][5], QVariant(QStringLiteral("Year 1999")));
        // A CR LF inside a field comes through unchanged.
        QCOMPARE(rows[5][4], QVariant(QStringLiteral("New line\r\nin field")));
        QCOMPARE(rows[5][5], QVariant(QStringLiteral("No new line")));
        // The end stays the end.
        QVERIFY(!table->nextRow(&error));
        QCOMPARE(error, QString());
    }

    void refusesWhatCannotBeRead_data() {
        QTest::addColumn<QString>("content");  // "missing" = no file at all
        QTest::addColumn<QString>("table");
        // A %1 in the expected text is replaced by the path tried, because the open-failure
        // message names the file.
        QTest::addColumn<QString>("expected");  // %1 = the file's path
        QTest::newRow("missing table") << "fixture"
                                       << "Employee"
                                       << "找不到表：Employee";
        QTest::newRow("not an Access file") << "CardID,BusNo\n12345678,A1\n"
                                            << "Employee"
                                            << "无法打开文件：%1";
        QTest::newRow("empty file") << ""
                                    << "Employee"
                                    << "无法打开文件：%1";
        QTest::newRow("missing file") << "missing"
                                      << "Employee"
                                      << "无法打开文件：%1";
    }

    void refusesWhatCannotBeRead() {
        QFETCH(QString, content);
        QFETCH(QString, table);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("cards.mdb"));
        // fixture reads the real file, missing leaves the path absent, and any other content is
        // written to the temporary file first.
        if (content == QLatin1String("fixture")) {
            if (!QFile::exists(kFixture)) {
                QSKIP("the Access fixture is not on this machine");
            }
            path = kFixture;
        } else if (content != QLatin1String("missing")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        QString error;
        QVERIFY(!OpenAccessTable(path, table, &error));
        QCOMPARE(error, expected.contains(QLatin1String("%1")) ? expected.arg(path) : expected);
    }

    void convertsBoundValues_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("yes") << int(MDB_BOOL) << QByteArray("1") << QVariant(true);
        QTest::newRow("no") << int(MDB_BOOL) << QByteArray("0") << QVariant(false);
        QTest::newRow("byte") << int(MDB_BYTE) << QByteArray("7") << QVariant(qint64(7));
        QTest::newRow("long, ten digits")
            << int(MDB_LONGINT) << QByteArray("1234567890") << QVariant(qint64(1234567890));
        QTest::newRow("negative int") << int(MDB_INT) << QByteArray("-12") << QVariant(qint64(-12));
        QTest::newRow("double") << int(MDB_DOUBLE) << QByteArray("3.5") << QVariant(3.5);
        // A comma decimal mark parses to the same 3.5 as a point.
        QTest::newRow("double, comma mark")
            << int(MDB_DOUBLE) << QByteArray("3,5") << QVariant(3.5);
        QTest::newRow("money") << int(MDB_MONEY) << QByteArray("12.3400") << QVariant(12.34);
        // NUMERIC comes back as a double, even for an integral eleven-digit value.
        QTest::newRow("numeric") << int(MDB_NUMERIC) << QByteArray("98765432101")
                                 << QVariant(98765432101.0);
        QTest::newRow("text") << int(MDB_TEXT) << QByteArray("粤A12345")
                              << QVariant(QStringLiteral("粤A12345"));
        // Digits in a text column stay a string, so the leading zeros survive.
        QTest::newRow("digits as text")
            << int(MDB_TEXT) << QByteArray("0012345678") << QVariant(QStringLiteral("0012345678"));
        // Empty bytes give an invalid QVariant for text and numbers alike.
        QTest::newRow("empty text") << int(MDB_TEXT) << QByteArray() << QVariant();
        QTest::newRow("empty number") << int(MDB_LONGINT) << QByteArray() << QVariant();
    }

    void convertsBoundValues() {
        QFETCH(int, type);
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const QVariant cell = AccessCellValue(type, text);
        // Types are compared first, because QVariant equality can treat a number and its text, or
        // two numeric types, as equal.
        QCOMPARE(cell.typeId(), expected.typeId());
        QCOMPARE(cell, expected);
    }
};

QTEST_GUILESS_MAIN(AccessTableTest)
#include "AccessTableTest.moc"
