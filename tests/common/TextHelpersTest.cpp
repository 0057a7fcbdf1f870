// FieldAt, ParseCompactTime, DateTimeText and the shared operator texts: the small text helpers
// every subsystem leans on.
#include <QTest>

#include "common/TextHelpers.h"

using namespace station;

namespace {
// The "no time" value callers test against.
const QDateTime kZero(QDate(1899, 12, 30), QTime(0, 0, 0));
}  // namespace

class TextHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void fieldAt_data();
    void fieldAt();
    void parseCompactTime_data();
    void parseCompactTime();
    void dateTimeText_data();
    void dateTimeText();
    void compactTimeRoundTrip();
    void operatorTexts_data();
    void operatorTexts();
};

void TextHelpersTest::fieldAt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QString>("expected");

    const QChar dot('.');
    QTest::newRow("ip first") << "192.168.1.10" << 0 << dot << "192";
    QTest::newRow("ip third") << "192.168.1.10" << 2 << dot << "1";
    QTest::newRow("ip last by index") << "192.168.1.10" << 3 << dot << "10";
    QTest::newRow("ip past end") << "192.168.1.10" << 4 << dot << "";
    QTest::newRow("empty middle field") << "a..b" << 1 << dot << "";
    QTest::newRow("after empty field") << "a..b" << 2 << dot << "b";
    QTest::newRow("last from end") << "192.168.1.10" << -1 << dot << "10";
    QTest::newRow("first from end") << "192.168.1.10" << -4 << dot << "192";
    QTest::newRow("beyond start from end") << "192.168.1.10" << -5 << dot << "";
    QTest::newRow("no delimiter, field 0") << "abc" << 0 << dot << "abc";
    QTest::newRow("no delimiter, field 1") << "abc" << 1 << dot << "";
    QTest::newRow("other delimiter") << "站1,车2,司机" << 2 << QChar(',') << "司机";
    // A trailing delimiter creates an empty last field, so -1 gives empty rather than b.
    QTest::newRow("trailing delimiter") << "a,b," << -1 << QChar(',') << "";
}

void TextHelpersTest::fieldAt() {
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QChar, delimiter);
    QFETCH(QString, expected);
    QCOMPARE(FieldAt(text, n, delimiter), expected);
}

// Only exactly fourteen digits in year, month, day, hour, minute, second order are accepted. A
// wrong length, a non-digit, or an impossible date or time gives kZero rather than an invalid
// value. Leap years are checked: February 29 passes in 2024 and fails in 2023.
void TextHelpersTest::parseCompactTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("last second of january")
        << "20240131235959" << QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
    QTest::newRow("leap day") << "20240229000001" << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1));
    QTest::newRow("midnight") << "20231201000000" << QDateTime(QDate(2023, 12, 1), QTime(0, 0));
    QTest::newRow("month 13") << "20241331120000" << kZero;
    QTest::newRow("month 00") << "20240031120000" << kZero;
    QTest::newRow("hour 24") << "20240131240000" << kZero;
    QTest::newRow("minute 60") << "20240131236000" << kZero;
    QTest::newRow("feb 30") << "20240230120000" << kZero;
    QTest::newRow("feb 29 of a common year") << "20230229120000" << kZero;
    QTest::newRow("13 digits") << "2024013123595" << kZero;
    QTest::newRow("empty") << "" << kZero;
    QTest::newRow("letter inside") << "2024013123595a" << kZero;
    QTest::newRow("space inside") << "2024 131235959" << kZero;
    QTest::newRow("sign inside") << "2024-131235959" << kZero;
    QTest::newRow("separated form") << "2024-01-31 23:59:59" << kZero;
}

// Every row, bad input included, must give a valid result. Only date and time are compared, so the
// time spec of the result does not matter.
void TextHelpersTest::parseCompactTime() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime result = ParseCompactTime(text);
    QVERIFY(result.isValid());
    QCOMPARE(result.date(), expected.date());
    QCOMPARE(result.time(), expected.time());
}

// DateTimeText drops the time only at exactly midnight; one second later or noon keeps the full
// form, with every field zero-padded to two digits.
void TextHelpersTest::dateTimeText_data() {
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");

    const QDate day(2024, 1, 31);
    QTest::newRow("full") << QDateTime(day, QTime(23, 59, 59)) << "2024-01-31 23:59:59";
    QTest::newRow("padded") << QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))
                            << "2024-03-05 07:08:09";
    QTest::newRow("exact midnight") << QDateTime(day, QTime(0, 0, 0)) << "2024-01-31";
    QTest::newRow("one second past midnight")
        << QDateTime(day, QTime(0, 0, 1)) << "2024-01-31 00:00:01";
    QTest::newRow("noon") << QDateTime(day, QTime(12, 0, 0)) << "2024-01-31 12:00:00";
}

void TextHelpersTest::dateTimeText() {
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(DateTimeText(value), expected);
}

// Bad compact text becomes kZero, which prints as its bare date because kZero lies at midnight.
void TextHelpersTest::compactTimeRoundTrip() {
    QCOMPARE(DateTimeText(ParseCompactTime(QStringLiteral("20240131235959"))),
             QStringLiteral("2024-01-31 23:59:59"));
    QCOMPARE(DateTimeText(ParseCompactTime(QStringLiteral("bad"))), QStringLiteral("1899-12-30"));
}

// The count question puts spaces around the number for 1 and for 12 alike, so there is no separate
// singular form. The write error quotes the path and joins the reason after a full-width colon.
void TextHelpersTest::operatorTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("delete current") << DeleteCurrentQuestion() << "确定要删除当前记录?";
    QTest::newRow("delete 1") << DeleteRowsQuestion(1) << "确定要删除这 1 条记录?";
    QTest::newRow("delete 12") << DeleteRowsQuestion(12) << "确定要删除这 12 条记录?";
    QTest::newRow("cannot write") << CannotWriteFileText(QStringLiteral("/tmp/a/b.xls"),
                                                         QStringLiteral("Permission denied"))
                                  << "无法写入文件“/tmp/a/b.xls”：Permission denied";
}

// The texts are built in the data function, so this slot only compares them.
void TextHelpersTest::operatorTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TextHelpersTest)
#include "TextHelpersTest.moc"
