// How one row of another program's table, and one command-file line, become a card: column
// heads, card numbers, yes/no values and the refusals that name the column and row.
#include <QTest>

#include "cards/CardImportTexts.h"
#include "cards/CardTableMapping.h"
#include "cards/CommandFileLine.h"
#include "common/Gbk.h"

using namespace station;
using namespace station::cards;

namespace {

using Row = QList<QVariant>;

// A fixture table of rows, read through the mapping as the import reads a source.
struct FixtureTable {
    // Heads in the order the source gives them; card() matches each row's cells to these heads by
    // position, as the short-row case below shows.
    QStringList columns;
    QList<Row> rows;
};

// Holds the cards mapped before the first failure together with the error text that Find or card()
// wrote; an empty error means every row mapped.
struct Mapped {
    QList<CardRecord> cards;
    QString error;
};

// Reads a table the way the import does: find the mapping for the heads once, then map the rows in
// order and stop at the first row card() refuses. A missing column leaves the cards empty with the
// error set by Find; a bad row keeps the cards before it, as unreadableYesNoEndsTheTable checks
// with two cards out of four rows.
Mapped MapAll(CardTableKind kind, const FixtureTable& table) {
    Mapped mapped;
    const auto mapping = CardTableMapping::Find(kind, table.columns, &mapped.error);
    if (!mapping) {
        return mapped;
    }
    for (int i = 0; i < table.rows.size(); ++i) {
        // The loop index starts at 0 but the row number handed to card() starts at 1, so the third
        // row (index 2) gives refusals that name row 3.
        const auto card = mapping->card(table.rows.at(i), i + 1, &mapped.error);
        // An empty optional means card() refused the row and wrote its reason into mapped.error;
        // no later row is read.
        if (!card) {
            break;
        }
        mapped.cards << *card;
    }
    return mapped;
}

// Builds an expected card; driver, tel and group default to empty, which is what the mapping
// leaves when a source lacks those columns or cells.
CardRecord Card(const QString& cardId, const QString& plateNo, bool used,
                const QString& driver = {}, const QString& tel = {},
                const QString& groupName = {}) {
    CardRecord card;
    card.cardId = cardId;
    card.plateNo = plateNo;
    card.used = used;
    card.driver = driver;
    card.tel = tel;
    card.groupName = groupName;
    return card;
}

}  // namespace

// QTest data columns of these types need the metatype declarations so that QVariant can carry them
// through the data table.
Q_DECLARE_METATYPE(CardTableKind)
Q_DECLARE_METATYPE(CardRecord)

class CardImportMappingTest : public QObject {
    Q_OBJECT

private slots:
    // Whole-valued doubles come back with no decimal point or exponent, so a ten-digit card number
    // read as 1234567890.0 stays 1234567890 and so does a fourteen-digit one; only a real fraction
    // such as 12.5 keeps its decimals, and a bool becomes the text True.
    void cellText_data() {
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QVariant() << QString();
        QTest::newRow("text") << QVariant(QStringLiteral("京A·12345"))
                              << QStringLiteral("京A·12345");
        QTest::newRow("ten digits as double")
            << QVariant(1234567890.0) << QStringLiteral("1234567890");
        QTest::newRow("large double")
            << QVariant(12345678901234.0) << QStringLiteral("12345678901234");
        QTest::newRow("fraction") << QVariant(12.5) << QStringLiteral("12.5");
        QTest::newRow("integer") << QVariant(qint64(87654321)) << QStringLiteral("87654321");
        QTest::newRow("bool") << QVariant(true) << QStringLiteral("True");
    }
    void cellText() {
        QFETCH(QVariant, cell);
        QFETCH(QString, text);
        QCOMPARE(CellText(cell), text);
    }

    // Numbers read as yes when nonzero, so -1 and 2 are yes like 1; texts are trimmed and read as
    // 1/0, true/false or yes/no in any letter case, and a numeric text such as -1 follows the
    // number rule.
    void yesNo_data() {
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<int>("expected");  // 1 yes, 0 no, -1 cannot be read
        QTest::newRow("bool true") << QVariant(true) << 1;
        QTest::newRow("bool false") << QVariant(false) << 0;
        QTest::newRow("integer 1") << QVariant(qint64(1)) << 1;
        QTest::newRow("integer -1") << QVariant(qint64(-1)) << 1;
        QTest::newRow("integer 2") << QVariant(qint64(2)) << 1;
        QTest::newRow("integer 0") << QVariant(qint64(0)) << 0;
        QTest::newRow("double 0") << QVariant(0.0) << 0;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << 1;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << 0;
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << 1;
        QTest::newRow("text FALSE padded") << QVariant(QStringLiteral(" FALSE ")) << 0;
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << 1;
        QTest::newRow("text No") << QVariant(QStringLiteral("No")) << 0;
        QTest::newRow("text number") << QVariant(QStringLiteral("-1")) << 1;
        // Empty, blank-after-trimming and null cells give no value rather than no, as does any
        // text outside the known words.
        QTest::newRow("empty text") << QVariant(QString()) << -1;
        QTest::newRow("blank text") << QVariant(QStringLiteral("  ")) << -1;
        QTest::newRow("null") << QVariant() << -1;
        QTest::newRow("other text") << QVariant(QStringLiteral("启用")) << -1;
    }
    void yesNo() {
        QFETCH(QVariant, cell);
        QFETCH(int, expected);
        // An empty optional is folded to -1 so a single int column holds all three outcomes.
        const std::optional<bool> value = ReadYesNo(cell);
        QCOMPARE(value ? int(*value) : -1, expected);
    }

    // Each source with its own heads; missing optional columns leave the fields empty.
    void tablesMapOntoCards_data() {
        // Each case feeds a head list and its rows to MapAll and lists the cards it must yield,
        // compared field by field.
        QTest::addColumn<CardTableKind>("kind");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QList<CardRecord>>("cards");
        // The Used cell given as the text 1, which reads as yes.
        const QString s = QStringLiteral("1");
        // The ID head is passed over, and so is Driver: this kind fills no driver, so it stays
        // empty though the column holds a name. An integer card number 42 becomes the text 42, and
        // a ten-digit card number is kept whole here.
        QTest::newRow("terminal database: card number whole, no driver or tel")
            << CardTableKind::TerminalDatabase
            << QStringList{QStringLiteral("ID"),      QStringLiteral("CardID"),
                           QStringLiteral("PlateNo"), QStringLiteral("Used"),
                           QStringLiteral("grpName"), QStringLiteral("Driver")}
            << QList<Row>{{qint64(1), QStringLiteral("1234567890"), QStringLiteral("京A1"), s,
                           QStringLiteral("一组"), QStringLiteral("张三")},
                          {qint64(2), qint64(42), QVariant(), qint64(0), QVariant(), QVariant()}}
            << QList<CardRecord>{Card(QStringLiteral("1234567890"), QStringLiteral("京A1"), true,
                                      {}, {}, QStringLiteral("一组")),
                                 Card(QStringLiteral("42"), {}, false)};
        // Heads are matched whatever their letter case, and the text True reads as yes.
        QTest::newRow("terminal database: heads in another letter case")
            << CardTableKind::TerminalDatabase
            << QStringList{QStringLiteral("cardid"), QStringLiteral("PLATENO"),
                           QStringLiteral("used"), QStringLiteral("GRPNAME")}
            << QList<Row>{{QStringLiteral("A1"), QStringLiteral("P"), QStringLiteral("True"),
                           QStringLiteral("g")}}
            << QList<CardRecord>{Card(QStringLiteral("A1"), QStringLiteral("P"), true, {}, {},
                                      QStringLiteral("g"))};
        // For an Access table a card number longer than eight characters keeps only its last
        // eight, whether it comes as text or as a double: 1234567890 gives 34567890 while 123
        // stays whole. A CardStatus of -1 reads as yes.
        QTest::newRow("Access: ten-digit card number keeps its last eight")
            << CardTableKind::AccessTable
            << QStringList{QStringLiteral("CardID"),     QStringLiteral("BusNo"),
                           QStringLiteral("CardStatus"), QStringLiteral("UserName"),
                           QStringLiteral("Tel"),        QStringLiteral("UserType")}
            << QList<Row>{{QStringLiteral("1234567890"), QStringLiteral("苏B2"), true,
                           QStringLiteral("李四"), QStringLiteral("13800000000"),
                           QStringLiteral("车队")},
                          {1234567890.0, QStringLiteral("苏B3"), false, QVariant(), QVariant(),
                           QVariant()},
                          {QStringLiteral("123"), QStringLiteral("苏B4"), qint64(-1), QVariant(),
                           QVariant(), QVariant()}}
            << QList<CardRecord>{Card(QStringLiteral("34567890"), QStringLiteral("苏B2"), true,
                                      QStringLiteral("李四"), QStringLiteral("13800000000"),
                                      QStringLiteral("车队")),
                                 Card(QStringLiteral("34567890"), QStringLiteral("苏B3"), false),
                                 Card(QStringLiteral("123"), QStringLiteral("苏B4"), true)};
        // A workbook cuts card numbers to their last eight as Access does, while a phone held as
        // the double 13900000000.0 comes back whole, as CellText gives it; the yes/no cell may be
        // a bool or the text FALSE.
        QTest::newRow("workbook with every column")
            << CardTableKind::WorkbookSheet
            << QStringList{QStringLiteral("序号"),   QStringLiteral("卡片内码"),
                           QStringLiteral("车牌号"), QStringLiteral("卡片使用状态"),
                           QStringLiteral("驾驶员"), QStringLiteral("电话"),
                           QStringLiteral("组别")}
            << QList<Row>{{1.0, 1234567890.0, QStringLiteral("鲁C5"), true, QStringLiteral("王五"),
                           13900000000.0, QStringLiteral("二组")},
                          {2.0, QStringLiteral("00000007"), QStringLiteral("鲁C6"),
                           QStringLiteral("FALSE"), QVariant(), QVariant(), QVariant()}}
            << QList<CardRecord>{Card(QStringLiteral("34567890"), QStringLiteral("鲁C5"), true,
                                      QStringLiteral("王五"), QStringLiteral("13900000000"),
                                      QStringLiteral("二组")),
                                 Card(QStringLiteral("00000007"), QStringLiteral("鲁C6"), false)};
        // Heads may come in any order, and a sheet needs no driver, phone or group column, unlike
        // grpName for the terminal database or Tel for Access below.
        QTest::newRow("workbook without driver, phone and group")
            << CardTableKind::WorkbookSheet
            << QStringList{QStringLiteral("车牌号"), QStringLiteral("卡片内码"),
                           QStringLiteral("卡片使用状态")}
            << QList<Row>{{QStringLiteral("鲁C7"), QStringLiteral("AB12CD34"), false}}
            << QList<CardRecord>{Card(QStringLiteral("AB12CD34"), QStringLiteral("鲁C7"), false)};
        // A row with fewer cells than heads reads its missing cells as empty, so the plate and
        // driver stay empty instead of the row being refused.
        QTest::newRow("row shorter than the heads: missing cells are empty")
            << CardTableKind::WorkbookSheet
            << QStringList{QStringLiteral("卡片内码"), QStringLiteral("卡片使用状态"),
                           QStringLiteral("车牌号"), QStringLiteral("驾驶员")}
            << QList<Row>{{QStringLiteral("9"), true}}
            << QList<CardRecord>{Card(QStringLiteral("9"), {}, true)};
    }
    // The error is compared first so that a failed mapping shows its reason rather than a bare
    // mismatch of card lists.
    void tablesMapOntoCards() {
        QFETCH(CardTableKind, kind);
        QFETCH(QStringList, columns);
        QFETCH(QList<Row>, rows);
        QFETCH(QList<CardRecord>, cards);
        const Mapped mapped = MapAll(kind, FixtureTable{columns, rows});
        QCOMPARE(mapped.error, QString());
        QCOMPARE(mapped.cards, cards);
    }

    // A row without a card number gives a card without one, whatever its yes/no cell holds: the
    // import passes over it.
    void rowWithoutCardNumberIsNoCard() {
        // The first row is empty throughout, yes/no cell included, and the second holds 1.0 in the
        // yes/no cell, which a sheet otherwise refuses; no refusal comes, so an empty or blank
        // card number yields a card before the yes/no cell is judged, and the caller skips it.
        const Mapped mapped = MapAll(
            CardTableKind::WorkbookSheet,
            {{QStringLiteral("卡片内码"), QStringLiteral("车牌号"), QStringLiteral("卡片使用状态")},
             {{QVariant(), QVariant(), QVariant()},
              {QStringLiteral("  "), QStringLiteral("x"), 1.0}}});
        QCOMPARE(mapped.error, QString());
        // Both rows come back as cards, so the count is two, not zero.
        QCOMPARE(mapped.cards.size(), 2);
        QCOMPARE(mapped.cards.at(0).cardId, QString());
        QCOMPARE(mapped.cards.at(1).cardId, QString());
    }

    // A required column that is missing is named; the first one in the table's own order.
    void missingColumnsAreNamed_data() {
        // Each case leaves out one required head among others; optional heads such as 驾驶员 may be
        // present without effect, and the text is 缺少列： followed by the missing name.
        QTest::addColumn<CardTableKind>("kind");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("error");
        QTest::newRow("sheet without 卡片内码")
            << CardTableKind::WorkbookSheet
            << QStringList{QStringLiteral("车牌号"), QStringLiteral("卡片使用状态")}
            << QStringLiteral("缺少列：卡片内码");
        QTest::newRow("sheet without 卡片使用状态")
            << CardTableKind::WorkbookSheet
            << QStringList{QStringLiteral("卡片内码"), QStringLiteral("车牌号"),
                           QStringLiteral("驾驶员")}
            << QStringLiteral("缺少列：卡片使用状态");
        QTest::newRow("terminal database without grpName")
            << CardTableKind::TerminalDatabase
            << QStringList{QStringLiteral("CardID"), QStringLiteral("PlateNo"),
                           QStringLiteral("Used")}
            << QStringLiteral("缺少列：grpName");
        QTest::newRow("Access table without Tel")
            << CardTableKind::AccessTable
            << QStringList{QStringLiteral("CardID"), QStringLiteral("BusNo"),
                           QStringLiteral("CardStatus"), QStringLiteral("UserName"),
                           QStringLiteral("UserType")}
            << QStringLiteral("缺少列：Tel");
        QTest::newRow("Access table without BusNo")
            << CardTableKind::AccessTable
            << QStringList{QStringLiteral("CardID"), QStringLiteral("CardStatus"),
                           QStringLiteral("UserName"), QStringLiteral("Tel"),
                           QStringLiteral("UserType")}
            << QStringLiteral("缺少列：BusNo");
    }
    void missingColumnsAreNamed() {
        QFETCH(CardTableKind, kind);
        QFETCH(QStringList, columns);
        QFETCH(QString, error);
        // No rows are needed: Find fails before any row is read, so the card list stays empty.
        const Mapped mapped = MapAll(kind, {columns, {}});
        QCOMPARE(mapped.error, error);
    }

    // The refusals name the value, the column as the table spells it and the row; the cards of
    // the rows before are mapped.
    void unreadableYesNoEndsTheTable_data() {
        // Row three carries the bad cell in the yes/no column; the expected texts name the column
        // as the head list spells it, USED in upper case here, and row 3.
        QTest::addColumn<CardTableKind>("kind");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QVariant>("badCell");
        QTest::addColumn<QString>("error");
        const QStringList terminal{QStringLiteral("CardID"), QStringLiteral("PlateNo"),
                                   QStringLiteral("USED"), QStringLiteral("grpName")};
        const QStringList sheet{QStringLiteral("卡片内码"), QStringLiteral("车牌号"),
                                QStringLiteral("卡片使用状态"), QStringLiteral("组别")};
        // An empty text is refused in the terminal database, matching ReadYesNo giving no value
        // for it.
        QTest::newRow("empty Used text")
            << CardTableKind::TerminalDatabase << terminal << QVariant(QString())
            << NotYesNoText(QString(), QStringLiteral("USED"), 3);
        // Spelled out once, so that the shape of the refusal (value, column, row) is checked and
        // not only the helper's output.
        QTest::newRow("other Used text")
            << CardTableKind::TerminalDatabase << terminal << QVariant(QStringLiteral("启用"))
            << QStringLiteral("无法读取为是/否的值：启用（列 USED，第 3 行）");
        // A sheet refuses a numeric yes/no cell, even 1.0, with its own text naming the value as
        // 1, although the Access and terminal database cases above accept integers.
        QTest::newRow("number in a sheet")
            << CardTableKind::WorkbookSheet << sheet << QVariant(1.0)
            << NumericYesNoText(QStringLiteral("1"), QStringLiteral("卡片使用状态"), 3);
        QTest::newRow("empty cell in a sheet")
            << CardTableKind::WorkbookSheet << sheet << QVariant()
            << NotYesNoText(QString(), QStringLiteral("卡片使用状态"), 3);
    }
    void unreadableYesNoEndsTheTable() {
        QFETCH(CardTableKind, kind);
        QFETCH(QStringList, columns);
        QFETCH(QVariant, badCell);
        QFETCH(QString, error);
        // Row one reads the bool true as yes and row two the text 0 as no; row four is valid but
        // must never be reached.
        const QList<Row> rows{
            {QStringLiteral("1"), QStringLiteral("a"), true, QString()},
            {QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("0"), QString()},
            {QStringLiteral("3"), QStringLiteral("c"), badCell, QString()},
            {QStringLiteral("4"), QStringLiteral("d"), true, QString()}};
        const Mapped mapped = MapAll(kind, {columns, rows});
        QCOMPARE(mapped.error, error);
        // Exactly the two rows before the bad one are kept, the second with used false from the
        // text 0.
        QCOMPARE(mapped.cards.size(), 2);
        QCOMPARE(mapped.cards.at(1).cardId, QStringLiteral("2"));
        QCOMPARE(mapped.cards.at(1).used, false);
    }

    // Anything that is not a complete JSON object, including empty input, an array, a bare text or
    // a line cut inside a string, is NotAnObject with an empty card; an object whose CMD is
    // missing or differs from AddCard, even only in letter case, is Other.
    void commandLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<CardRecord>("card");
        using K = CommandFileLine::Kind;
        QTest::newRow("empty") << QByteArray() << int(K::NotAnObject) << CardRecord();
        QTest::newRow("not JSON") << QByteArray("hello") << int(K::NotAnObject) << CardRecord();
        QTest::newRow("JSON array") << QByteArray("[1,2]") << int(K::NotAnObject) << CardRecord();
        QTest::newRow("JSON text")
            << QByteArray("\"AddCard\"") << int(K::NotAnObject) << CardRecord();
        QTest::newRow("cut short") << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"1")
                                   << int(K::NotAnObject) << CardRecord();
        QTest::newRow("other command") << QByteArray("{\"CMD\":\"temp_value\",\"copy_max\":15}")
                                       << int(K::Other) << CardRecord();
        QTest::newRow("no command")
            << QByteArray("{\"CardID\":\"1\"}") << int(K::Other) << CardRecord();
        QTest::newRow("command in another case")
            << QByteArray("{\"CMD\":\"addcard\",\"CardID\":\"1\"}") << int(K::Other)
            << CardRecord();
        // Only a Used of exactly 1, as a number or as text, means yes: 2 and a missing Used both
        // give no, unlike the table yes/no rule where 2 reads as yes.
        QTest::newRow("Used 1")
            << QByteArray(
                   "{\"CMD\":\"AddCard\",\"CardID\":\"00000001\",\"PlateNo\":\"A\","
                   "\"Used\":1,\"Driver\":\"D\",\"Tel\":\"T\",\"grpName\":\"G\"}")
            << int(K::AddCard)
            << Card(QStringLiteral("00000001"), QStringLiteral("A"), true, QStringLiteral("D"),
                    QStringLiteral("T"), QStringLiteral("G"));
        QTest::newRow("Used 2") << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"2\",\"Used\":2}")
                                << int(K::AddCard) << Card(QStringLiteral("2"), {}, false);
        QTest::newRow("Used missing") << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"3\"}")
                                      << int(K::AddCard) << Card(QStringLiteral("3"), {}, false);
        QTest::newRow("Used as text 1")
            << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"4\",\"Used\":\"1\"}")
            << int(K::AddCard) << Card(QStringLiteral("4"), {}, true);
        // A numeric CardID becomes its decimal text, and a quote inside a text is kept as it
        // stands.
        QTest::newRow("card number as a number")
            << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":12345678,\"Used\":1}") << int(K::AddCard)
            << Card(QStringLiteral("12345678"), {}, true);
        QTest::newRow("card number with a quote")
            << QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"12'4\",\"Used\":1}") << int(K::AddCard)
            << Card(QStringLiteral("12'4"), {}, true);
        // Non-ASCII texts arrive as GBK bytes and are decoded back to the plate; keys the card has
        // no field for, such as Dst, are ignored.
        QTest::newRow("GBK plate")
            << (QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"5\",\"PlateNo\":\"") +
                ToGbk(QStringLiteral("京A·88888")) +
                QByteArray("\",\"Used\":1,\"Dst\":\"everyone\"}"))
            << int(K::AddCard) << Card(QStringLiteral("5"), QStringLiteral("京A·88888"), true);
        // A text ends at a NUL, as the terminal's texts do.
        QTest::newRow("NUL in texts")
            << QByteArray(
                   "{\"CMD\":\"AddCard\",\"CardID\":\"6\\u0000x\",\"PlateNo\":"
                   "\"A\\u0000B\",\"Driver\":\"\\u0000D\",\"Used\":\"1\\u00009\"}")
            << int(K::AddCard) << Card(QStringLiteral("6"), QStringLiteral("A"), true);
    }
    void commandLines() {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QFETCH(CardRecord, card);
        const CommandFileLine parsed = ParseCommandFileLine(line);
        QCOMPARE(int(parsed.kind), kind);
        QCOMPARE(parsed.card, card);
    }

    // A SetMem line fills the terminal settings: Dst gives the machine, Class1 to Class3 the three
    // start times, BrushBetween and Addr the numbers; the name stays empty since the line carries
    // none.
    void setMemLine() {
        const CommandFileLine full = ParseCommandFileLine(QByteArray(
            "{\"Src\":\"WinApp\",\"Dst\":\"A1B2C3D4E5F6\",\"CMD\":\"SetMem\",\"BrushBetween\":8,"
            "\"Class1\":\"07:00\",\"Class2\":\"19:00\",\"Class3\":\"23:00\",\"Addr\":12}"));
        QCOMPARE(int(full.kind), int(CommandFileLine::Kind::SetMem));
        QCOMPARE(full.terminal.machine, QStringLiteral("A1B2C3D4E5F6"));
        QCOMPARE(full.terminal.brushBetween, 8);
        QCOMPARE(full.terminal.morningStart, QStringLiteral("07:00"));
        QCOMPARE(full.terminal.eveningStart, QStringLiteral("19:00"));
        QCOMPARE(full.terminal.nightStart, QStringLiteral("23:00"));
        QCOMPARE(full.terminal.addr, 12);
        QCOMPARE(full.terminal.name, QString());

        // Missing fields stay zero or empty, and an Addr given as text rather than a number reads
        // as 0 without failing the line.
        const CommandFileLine bare =
            ParseCommandFileLine(QByteArray("{\"CMD\":\"SetMem\",\"Dst\":\"M\",\"Addr\":\"x\"}"));
        QCOMPARE(int(bare.kind), int(CommandFileLine::Kind::SetMem));
        QCOMPARE(bare.terminal.machine, QStringLiteral("M"));
        QCOMPARE(bare.terminal.addr, 0);
        QCOMPARE(bare.terminal.brushBetween, 0);
        QCOMPARE(bare.terminal.morningStart, QString());
    }
};

// Runs under a core application without widgets, since none of these checks shows anything.
QTEST_GUILESS_MAIN(CardImportMappingTest)
#include "CardImportMappingTest.moc"
