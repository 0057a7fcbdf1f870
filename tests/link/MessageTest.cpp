// Device messages: the compact GBK text on the wire, parsing what terminals send, typed reads
// with their defaults, merging answers.
#include <QTest>

#include "common/Gbk.h"
#include "link/Message.h"

using namespace station::link;

namespace {

// Parses text that a test supplies as valid. On failure it records a test failure carrying the
// text and the parser's error, then returns an empty message so the caller still gets a value and
// its later checks run against {}.
Message MustParse(const QString& text) {
    QString error;
    const std::optional<Message> message = Message::ParseText(text, &error);
    if (!message) {
        // __FILE__ and __LINE__ point at this helper, so the failure text, not the location, tells
        // which input failed.
        QTest::qFail(qPrintable(QStringLiteral("did not parse: ") + text + u' ' + error), __FILE__,
                     __LINE__);
        return Message();
    }
    return *message;
}

}  // namespace

class MessageTest : public QObject {
    Q_OBJECT

private slots:
    // Keys come out in the order they were first set, with no blanks between tokens. Integers are
    // written bare and booleans as true or false. For pure ASCII the GBK bytes are the same as the
    // text.
    void writesCompactTextInWrittenOrder() {
        Message message;
        message.set(QStringLiteral("Src"), QStringLiteral("MLX"));
        message.set(QStringLiteral("CMD"), QStringLiteral("GetInfo"));
        message.set(QStringLiteral("n"), 3);
        message.setBool(QStringLiteral("b"), true);
        QCOMPARE(message.toText(),
                 QStringLiteral(R"({"Src":"MLX","CMD":"GetInfo","n":3,"b":true})"));
        QCOMPARE(message.toGbk(), QByteArray(R"({"Src":"MLX","CMD":"GetInfo","n":3,"b":true})"));
        QCOMPARE(message.keys(), QStringList({QStringLiteral("Src"), QStringLiteral("CMD"),
                                              QStringLiteral("n"), QStringLiteral("b")}));
    }

    // A default message writes as {} and reports no keys, which the moved-from and merge checks
    // below also rely on.
    void emptyMessageIsEmptyObject() {
        const Message message;
        QCOMPARE(message.toText(), QStringLiteral("{}"));
        QVERIFY(message.isEmpty());
        QVERIFY(message.keys().isEmpty());
    }

    // Only '"' and '\' are escaped, plus the control characters that would break a line.
    void escapesOnlyWhatTheWireNeeds_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\\\"b\"");
        QTest::newRow("backslash")
            << QStringLiteral("C:\\PIC\\M") << QStringLiteral("\"C:\\\\PIC\\\\M\"");
        QTest::newRow("slash stays")
            << QStringLiteral("/mnt/mmc/DCIM/a.jpg") << QStringLiteral(R"("/mnt/mmc/DCIM/a.jpg")");
        QTest::newRow("chinese stays")
            << QStringLiteral("京A12345 第3次刷卡") << QStringLiteral("\"京A12345 第3次刷卡\"");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\\nb\"");
        QTest::newRow("carriage return")
            << QStringLiteral("a\r\n") << QStringLiteral("\"a\\r\\n\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("\"a\\tb\"");
        QTest::newRow("backspace and form feed")
            << QStringLiteral("\b\f") << QStringLiteral("\"\\b\\f\"");
        QTest::newRow("other control")
            << QStringLiteral("\x01\x1f") << QStringLiteral("\"\\u0001\\u001f\"");
        QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral("\"\\u0000\"");
        QTest::newRow("DEL stays") << QStringLiteral("a\x7f") << QStringLiteral("\"a\x7f\"");
        QTest::newRow("single quote stays")
            << QStringLiteral("O'Neil") << QStringLiteral("\"O'Neil\"");
    }
    // Each row is checked four ways: the exact written form, that no raw CR or LF survives so one
    // message stays one wire line, that toGbk is the GBK encoding of toText, and that parsing the
    // text gives back the original value.
    void escapesOnlyWhatTheWireNeeds() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        Message message;
        message.set(QStringLiteral("v"), value);
        const QString text = message.toText();
        QCOMPARE(text, QString(QStringLiteral("{\"v\":") + written + u'}'));
        // Escaping every line break keeps the message free of raw CR and LF, so a receiver that
        // splits on line ends never cuts it in two.
        QVERIFY(!text.contains(u'\n') && !text.contains(u'\r'));
        QCOMPARE(message.toGbk(), station::ToGbk(text));
        QCOMPARE(MustParse(text).text(QStringLiteral("v")), value);
    }

    void chineseGoesOutAsGbkBytes() {
        Message message;
        message.set(QStringLiteral("PlateNo"), QStringLiteral("京A"));
        QCOMPARE(message.toGbk(), QByteArray("{\"PlateNo\":\"\xBE\xA9"
                                             "A\"}"));
    }

    void readsGbkAndEscapes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The same GBK bytes that writing produces must read back as the plate text, so reading
        // and writing agree on the encoding.
        QTest::newRow("gbk text") << QByteArray(
                                         "{\"PlateNo\":\"\xBE\xA9"
                                         "A12345\"}")
                                  << QStringLiteral("PlateNo") << QStringLiteral("京A12345");
        QTest::newRow("gbk key") << QByteArray("{\"\xD6\xD0\":\"x\"}") << QStringLiteral("中")
                                 << QStringLiteral("x");
        QTest::newRow("u escapes") << QByteArray("{\"a\":\"\\u4eac\\u0041\\u0031\"}")
                                   << QStringLiteral("a") << QStringLiteral("京A1");
        QTest::newRow("surrogate pair") << QByteArray("{\"a\":\"\\ud83d\\ude00\"}")
                                        << QStringLiteral("a") << QStringLiteral("😀");
        QTest::newRow("standard escapes")
            << QByteArray("{\"a\":\"q\\\"b\\\\s\\/n\\nr\\rt\\tb\\bf\\f\"}") << QStringLiteral("a")
            << QStringLiteral("q\"b\\s/n\nr\rt\tb\bf\f");
        // Blanks around tokens, a CRLF inside and a trailing CR left over from a line read off TCP
        // are all accepted. This row alone has two keys, which is why the size check below adds
        // one for the key machine.
        QTest::newRow("blanks and CR of a TCP line")
            << QByteArray(" {\r\n \"CMD\" : \"Login\" , \"machine\" : \"M1\" }\r")
            << QStringLiteral("machine") << QStringLiteral("M1");
        // The explicit length of 26 keeps the NUL and what follows it in the array: 9 bytes of
        // object, 1 NUL and 16 bytes of trailing garbage. Parsing stops at the NUL, so the garbage
        // is never seen.
        QTest::newRow("ends at the first NUL") << QByteArray("{\"a\":\"1\"}\0trailing garbage", 26)
                                               << QStringLiteral("a") << QStringLiteral("1");
        // Both entries use the same key, yet the message ends with one key holding the later
        // value, so the size check below expects 1.
        QTest::newRow("later duplicate wins")
            << QByteArray(R"({"a":"1","a":"2"})") << QStringLiteral("a") << QStringLiteral("2");
    }
    void readsGbkAndEscapes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QString error;
        const std::optional<Message> message = Message::Parse(bytes, &error);
        QVERIFY2(message.has_value(), qPrintable(error));
        QCOMPARE(message->text(key), value);
        // Each row has one key except the TCP line row, which has CMD and machine. Example: key
        // machine gives 1 + 1 = 2, and any other key gives 1 + 0 = 1.
        QCOMPARE(message->size(), 1 + int(key == QLatin1String("machine")));
    }

    void refusesAnythingButAnObject_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks") << QByteArray(" \r\n");
        // The 8 bytes are the NUL and a 7-byte object. Because parsing ends at the first NUL,
        // nothing is left to parse and the input is refused like empty input.
        QTest::newRow("NUL first") << QByteArray("\0{\"a\":1}", 8);
        QTest::newRow("array") << QByteArray(R"([{"a":1}])");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("string") << QByteArray(R"("text")");
        QTest::newRow("true") << QByteArray("true");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("garbage") << QByteArray("\xFF\xFE garbage \x81");
        QTest::newRow("unterminated") << QByteArray(R"({"a":"1")");
        QTest::newRow("missing value") << QByteArray(R"({"a":})");
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
        QTest::newRow("two objects") << QByteArray(R"({"a":1}{"b":2})");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        // A raw line feed inside a string is refused, while the escaped form \n is accepted above.
        QTest::newRow("raw line break in a string") << QByteArray("{\"a\":\"x\ny\"}");
        QTest::newRow("lone surrogate escape") << QByteArray("{\"a\":\"\\ud800\"}");
        // A hundred thousand open brackets must give a clean refusal rather than exhaust the
        // parser.
        QTest::newRow("deep nesting")
            << QByteArray(QByteArray("{\"a\":") + QByteArray(100000, '['));
        // Even a well-formed value with 100 nested arrays inside the object is refused, so any
        // message that parses nests less deeply than this.
        QTest::newRow("deep but closed") << QByteArray(
            QByteArray("{\"a\":") + QByteArray(100, '[') + QByteArray(100, ']') + '}');
    }
    void refusesAnythingButAnObject() {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!Message::Parse(bytes, &error).has_value());
        // Every refusal has to come with a non-empty explanation when an error string is passed.
        QVERIFY(!error.isEmpty());
        // Passing no error pointer must work as well and give the same refusal.
        QVERIFY(!Message::Parse(bytes).has_value());  // no error text wanted
    }

    // Missing keys read as empty text, 0 and false, so callers cannot tell an absent key from one
    // holding those values without calling contains.
    void missingKeysReadAsDefaults() {
        const Message message = MustParse(QStringLiteral(R"({"machine":"M1"})"));
        QVERIFY(!message.contains(QStringLiteral("Result")));
        QCOMPARE(message.text(QStringLiteral("Result")), QString());
        QCOMPARE(message.integer(QStringLiteral("Result")), 0);
        QCOMPARE(message.boolean(QStringLiteral("Used")), false);
        QVERIFY(message.contains(QStringLiteral("machine")));
    }

    void keysAreCaseSensitive() {
        Message message = MustParse(QStringLiteral(R"({"machine":"M1","Machine":"M2"})"));
        QCOMPARE(message.text(QStringLiteral("machine")), QStringLiteral("M1"));
        QCOMPARE(message.text(QStringLiteral("Machine")), QStringLiteral("M2"));
        QVERIFY(!message.contains(QStringLiteral("MACHINE")));
        // Removing the capitalised key leaves the lowercase one alone, which shows that removal
        // matches case too.
        message.remove(QStringLiteral("Machine"));
        QCOMPARE(message.keys(), QStringList{QStringLiteral("machine")});
    }

    // What each kind of value reads as through the three typed reads.
    void typedReadsCoerce_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<bool>("boolean");
        QTest::newRow("numeric text") << R"("12")"
                                      << "12" << qint64(12) << true;
        QTest::newRow("numeric text with blanks") << R"(" -12 ")"
                                                  << " -12 " << qint64(-12) << true;
        QTest::newRow("text zero") << R"("0")"
                                   << "0" << qint64(0) << false;
        QTest::newRow("text one") << R"("1")"
                                  << "1" << qint64(1) << true;
        QTest::newRow("text TRUE") << R"("TRUE")"
                                   << "TRUE" << qint64(0) << true;
        QTest::newRow("text false") << R"("false")"
                                    << "false" << qint64(0) << false;
        QTest::newRow("text yes") << R"("yes")"
                                  << "yes" << qint64(0) << false;
        QTest::newRow("fraction text") << R"("12.5")"
                                       << "12.5" << qint64(0) << false;
        QTest::newRow("empty text") << R"("")"
                                    << "" << qint64(0) << false;
        QTest::newRow("too big text") << R"("99999999999999999999")"
                                      << "99999999999999999999" << qint64(0) << false;
        QTest::newRow("number") << "3"
                                << "3" << qint64(3) << true;
        QTest::newRow("negative number") << "-7"
                                         << "-7" << qint64(-7) << true;
        QTest::newRow("zero") << "0"
                              << "0" << qint64(0) << false;
        QTest::newRow("fraction") << "2.9"
                                  << "2.9" << qint64(2) << true;
        QTest::newRow("negative fraction") << "-2.9"
                                           << "-2.9" << qint64(-2) << true;
        QTest::newRow("zero fraction") << "0.0"
                                       << "0.0" << qint64(0) << false;
        QTest::newRow("huge fraction") << "1e300"
                                       << "1e+300" << std::numeric_limits<qint64>::max() << true;
        QTest::newRow("huge negative") << "-1e300"
                                       << "-1e+300" << std::numeric_limits<qint64>::min() << true;
        QTest::newRow("above qint64")
            << "18446744073709551615"
            << "18446744073709551615" << std::numeric_limits<qint64>::max() << true;
        QTest::newRow("true") << "true"
                              << "true" << qint64(1) << true;
        QTest::newRow("false") << "false"
                               << "false" << qint64(0) << false;
        QTest::newRow("null") << "null"
                              << "" << qint64(0) << false;
        QTest::newRow("object") << R"({"x":1,"y":"京"})"
                                << R"({"x":1,"y":"京"})" << qint64(0) << false;
        QTest::newRow("array") << R"([1, "a", []])"
                               << R"([1,"a",[]])" << qint64(0) << false;
    }
    void typedReadsCoerce() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(qint64, integer);
        QFETCH(bool, boolean);
        // Each row's JSON becomes the value of a single key k inside a wrapping object.
        const Message message = MustParse(QStringLiteral(R"({"k":)") + json + u'}');
        QCOMPARE(message.text(QStringLiteral("k")), text);
        QCOMPARE(message.integer(QStringLiteral("k")), integer);
        QCOMPARE(message.boolean(QStringLiteral("k")), boolean);
    }

    // Setting an existing key keeps its position even when the value's type changes, new keys go
    // to the end, and removing an absent key does nothing.
    void setReplacesInPlaceAndAppendsNewKeys() {
        Message message = MustParse(QStringLiteral(R"({"z":1,"a":"2","m":true})"));
        QCOMPARE(message.keys(),
                 QStringList({QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("m")}));
        message.set(QStringLiteral("a"), 20);
        message.set(QStringLiteral("b"), QStringLiteral("x"));
        message.setBool(QStringLiteral("z"), false);
        // The value is one above 2^53, which a double cannot hold exactly. Writing and reading it
        // back unchanged shows that integers are stored as integers.
        message.set(QStringLiteral("big"), qint64(9007199254740993));
        message.remove(QStringLiteral("m"));
        message.remove(QStringLiteral("absent"));
        QCOMPARE(message.toText(),
                 QStringLiteral(R"({"z":false,"a":20,"b":"x","big":9007199254740993})"));
        QCOMPARE(message.integer(QStringLiteral("big")), qint64(9007199254740993));
    }

    // Nested objects and arrays survive a parse and rewrite unchanged, and text() of a nested
    // value gives its compact JSON.
    void nestedValuesAreKept() {
        const QString text = QStringLiteral(R"({"a":{"b":[1,2,{"c":null}]},"d":"x"})");
        const Message message = MustParse(text);
        QCOMPARE(message.text(QStringLiteral("a")), QStringLiteral(R"({"b":[1,2,{"c":null}]})"));
        QCOMPARE(message.toText(), text);
    }

    // Merging copies every key of the answer. Keys the request already had keep their place but
    // take the answer's value, here Src, Dst and CMD. New keys, here Result and Ver, are appended
    // in the answer's order.
    void mergeTakesTheAnswer() {
        Message request = MustParse(QStringLiteral(R"({"Src":"MLX","Dst":"M1","CMD":"GetInfo"})"));
        const Message answer = MustParse(QStringLiteral(
            R"({"Result":"OK","Src":"M1","Ver":"V2.1","Dst":"MLX","CMD":"GetInfo"})"));
        request.merge(answer);
        QCOMPARE(request.text(QStringLiteral("Result")), QStringLiteral("OK"));
        QCOMPARE(request.text(QStringLiteral("Ver")), QStringLiteral("V2.1"));
        QCOMPARE(request.text(QStringLiteral("Src")), QStringLiteral("M1"));
        QCOMPARE(request.text(QStringLiteral("Dst")), QStringLiteral("MLX"));
        QCOMPARE(request.toText(),
                 QStringLiteral(
                     R"({"Src":"M1","Dst":"MLX","CMD":"GetInfo","Result":"OK","Ver":"V2.1"})"));
        // Merging an empty message, or the message into itself, adds no keys, so the count stays
        // at the 5 reached above.
        request.merge(Message());
        QCOMPARE(request.size(), 5);
        request.merge(request);
        QCOMPARE(request.size(), 5);
    }

    // Quotes, backslashes, CRLF, Chinese text, a negative number and a false boolean all have to
    // survive toGbk followed by Parse with the same key order and values.
    void roundTripsThroughGbk() {
        Message message;
        message.set(QStringLiteral("Src"), QStringLiteral("MARLO"));
        message.set(QStringLiteral("Info"),
                    QStringLiteral("存储记录成功: 京A12345 \"x\" \\ 第3次刷卡\r\n"));
        message.set(QStringLiteral("Result"), 1);
        message.set(QStringLiteral("neg"), qint64(-5));
        message.setBool(QStringLiteral("Used"), false);
        message.set(QStringLiteral("img1"), QStringLiteral("/mnt/mmc/DCIM/a/b.jpg"));
        QString error;
        const std::optional<Message> back = Message::Parse(message.toGbk(), &error);
        QVERIFY2(back.has_value(), qPrintable(error));
        QCOMPARE(back->keys(), message.keys());
        QCOMPARE(back->toText(), message.toText());
        QVERIFY(*back == message);
    }

    // Equality compares the set of keys and their typed values. Order is ignored, but the text "1"
    // differs from the number 1, an extra key differs, and so does a key that differs only in
    // case.
    void equalityIgnoresKeyOrderButNotValues() {
        const Message a = MustParse(QStringLiteral(R"({"a":1,"b":"x"})"));
        QVERIFY(a == MustParse(QStringLiteral(R"({"b":"x","a":1})")));
        QVERIFY(a != MustParse(QStringLiteral(R"({"a":"1","b":"x"})")));
        QVERIFY(a != MustParse(QStringLiteral(R"({"a":1,"b":"x","c":0})")));
        QVERIFY(a != MustParse(QStringLiteral(R"({"a":1,"B":"x"})")));
        QVERIFY(Message() == MustParse(QStringLiteral("{}")));
    }

    // A copy can be changed without touching the original. The moved-from message then reads as {}
    // with no keys and can be filled again.
    void copiesAreIndependentAndMovedFromIsEmpty() {
        Message a = MustParse(QStringLiteral(R"({"a":1})"));
        Message copy = a;
        copy.set(QStringLiteral("a"), 2);
        QCOMPARE(a.integer(QStringLiteral("a")), 1);
        Message moved = std::move(a);
        QCOMPARE(moved.integer(QStringLiteral("a")), 1);
        QCOMPARE(a.toText(), QStringLiteral("{}"));  // NOLINT(bugprone-use-after-move)
        QVERIFY(a.keys().isEmpty());
        a.set(QStringLiteral("b"), QStringLiteral("again"));
        QCOMPARE(a.toText(), QStringLiteral(R"({"b":"again"})"));
        copy = a;
        QCOMPARE(copy, a);
    }
};

// The message tests need only a core application object, so no GUI is set up.
QTEST_GUILESS_MAIN(MessageTest)
#include "MessageTest.moc"
