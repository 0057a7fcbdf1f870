// Code page 936: exact bytes, round trips, characters GBK lacks and bytes that are not GBK.
#include <QTest>

#include <thread>
#include <vector>

#include "common/Gbk.h"

using namespace station;

class GbkTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs text with its exact code page 936 bytes, and the slot checks both directions,
    // so every row pins the decoder as well. The literals are split because a hex escape would
    // otherwise run on into the following letters or digits.
    void encodesKnownBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("gbk");
        // Empty input gives empty output both ways.
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("Src:MLX") << QByteArray("Src:MLX");
        QTest::newRow("中") << QStringLiteral("中") << QByteArray("\xD6\xD0");
        QTest::newRow("京A1") << QStringLiteral("京A1")
                              << QByteArray(
                                     "\xBE\xA9"
                                     "A1");
        QTest::newRow("次") << QStringLiteral("第3次")
                            << QByteArray(
                                   "\xB5\xDA"
                                   "3"
                                   "\xB4\xCE");
        QTest::newRow("euro of code page 936") << QStringLiteral("€") << QByteArray("\x80");
        QTest::newRow("ideographic space") << QStringLiteral("\u3000") << QByteArray("\xA1\xA1");
    }
    void encodesKnownBytes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, gbk);
        QCOMPARE(ToGbk(text), gbk);
        QCOMPARE(FromGbk(gbk), text);
    }

    void roundTripsChinese_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plate") << QStringLiteral("京A12345");
        QTest::newRow("swipe") << QStringLiteral("第3次刷卡");
        QTest::newRow("sentence") << QStringLiteral("存储记录成功: 粤B-88888 2024-01-31 08:00:00");
        // QChar(0) inside the text checks that neither direction stops at a zero.
        QTest::newRow("control bytes") << QString(QStringLiteral("a\r\nb\tc") + QChar(0) + u'd');
    }
    void roundTripsChinese() {
        QFETCH(QString, text);
        const QByteArray gbk = ToGbk(text);
        // The size check needs each Chinese character to take two bytes here against three in
        // UTF-8, while pure ASCII must come out byte for byte the same. For example, the plate row
        // is 3 + 6 = 9 bytes in UTF-8 but 2 + 6 = 8 here.
        QVERIFY(gbk.size() < text.toUtf8().size() || text.toUtf8() == gbk);
        QCOMPARE(FromGbk(gbk), text);
    }

    void unmappableCharacterBecomesQuestionMark_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("gbk");
        // Each character without a mapping gives exactly one question mark, even the emoji, which
        // is two UTF-16 units, and the characters around it are still converted.
        QTest::newRow("emoji") << QStringLiteral("a😀b") << QByteArray("a?b");
        QTest::newRow("hangul") << QStringLiteral("한中") << QByteArray("?\xD6\xD0");
        QTest::newRow("two in a row") << QStringLiteral("ąő") << QByteArray("??");
        QTest::newRow("at the end") << QStringLiteral("京❤") << QByteArray("\xBE\xA9?");
        // A lone high surrogate with no partner also becomes one question mark and does not
        // swallow the x after it.
        QTest::newRow("lone surrogate")
            << QString(QString(QChar(0xD800)) + u'x') << QByteArray("?x");
    }
    void unmappableCharacterBecomesQuestionMark() {
        QFETCH(QString, text);
        QFETCH(QByteArray, gbk);
        QCOMPARE(ToGbk(text), gbk);
    }

    void invalidBytesBecomeReplacementAndDecodingGoesOn_data() {
        QTest::addColumn<QByteArray>("gbk");
        QTest::addColumn<QString>("text");
        const QChar bad(0xFFFD);
        // After a valid pair comes a byte that starts a pair with an unusable trail; it gives one
        // replacement, and the ASCII 0 is then decoded on its own. A bad pair therefore costs one
        // character, not two, and the final stray byte gives one more replacement.
        QTest::newRow("bad trail byte keeps the ascii after it")
            << QByteArray("\xD6\xD0\x81\x30\xFF", 5)
            << QString(QStringLiteral("中") + bad + u'0' + bad);
        QTest::newRow("lone 0xFF") << QByteArray(
                                          "a\xFF"
                                          "b")
                                   << QString(QStringLiteral("a") + bad + u'b');
        // A pair cut off by the end of the input becomes one replacement instead of being dropped.
        QTest::newRow("truncated pair at the end")
            << QByteArray("abc\xD6") << QString(QStringLiteral("abc") + bad);
        QTest::newRow("only a lead byte") << QByteArray("\x81") << QString(bad);
    }
    void invalidBytesBecomeReplacementAndDecodingGoesOn() {
        QFETCH(QByteArray, gbk);
        QFETCH(QString, text);
        QCOMPARE(FromGbk(gbk), text);
    }

    // Eight threads each convert 2000 times in both directions. Each thread counts only into its
    // own slot of failures, so the vector needs no lock, and the final comparison shows which
    // thread failed. The decoded check combines both earlier rules: the emoji returns as a
    // question mark and the appended stray byte as a replacement character.
    void convertsConcurrently() {
        const QString text = QStringLiteral("京A12345 第3次刷卡 😀");
        const QByteArray expected = ToGbk(text);
        std::vector<int> failures(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    const QByteArray gbk = ToGbk(text);
                    if (gbk != expected || FromGbk(gbk + QByteArray("\xFF")) !=
                                               QStringLiteral("京A12345 第3次刷卡 ?\uFFFD")) {
                        ++failures[size_t(t)];
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(failures, std::vector<int>(8, 0));
    }
};

QTEST_GUILESS_MAIN(GbkTest)
#include "GbkTest.moc"
