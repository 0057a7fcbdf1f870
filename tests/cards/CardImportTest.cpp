// Whole files imported into a fresh station: the station's own import.cmd, command files written
// by hand, terminal databases made with the sqlite3 tool, other extensions, batches, cancel.
#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>

#include <xlsxwriter.h>

#include "cards/CardImport.h"
#include "cards/CardImportTexts.h"
#include "cards/CommandFileLine.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "devices/ConfigEditor.h"
#include "devices/ConfigListModel.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "reports/RecordExport.h"
#include "reports/WorkbookWriter.h"
#include "support/TempDataDir.h"
#include "usb/DiskExport.h"
#include "usb/UsbRepository.h"

using namespace station;
using namespace station::cards;

namespace {

// Machine id of the terminal in the round trip. The device list later shows it followed by "=".
const QString kMachine = QStringLiteral("A1B2C3D4E5F6");
// When this file is absent, the Access part of accessFileRefusals is skipped.
const QString kAccessFixture = QStringLiteral("/work/shared/fixtures/mdb/DateTestDatabase.mdb");

// Fields read back from CardInfo as QVariants, so a check can tell NULL from an empty text or 0.
struct StoredCard {
    QVariant plateNo, used, driver, tel, groupName;
};

// A JSON text value in GBK, quotes escaped.
QByteArray JsonText(const QString& text) {
    // Backslashes are escaped before quotes; the other order would double the backslash added for
    // each quote. For example, a"b becomes a\"b here, but the reverse order would give a\\"b.
    // Escaping is done on the QString before GBK encoding, so a GBK trail byte equal to a
    // backslash is left as it is.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return "\"" + ToGbk(escaped) + "\"";
}

// One AddCard command line with no line end. Used is written as a bare number, so values other
// than 0 and 1 can be tried. An empty plate is still written as "".
QByteArray AddCardLine(const QString& cardId, int used, const QString& plateNo = QString()) {
    return QByteArray("{\"Src\":\"WinApp\",\"Dst\":\"everyone\",\"CMD\":\"AddCard\",\"CardID\":") +
           JsonText(cardId) + QByteArray(",\"PlateNo\":") + JsonText(plateNo) +
           QByteArray(",\"Used\":") + QByteArray::number(used) + QByteArray("}");
}

// A terminal database literal: GBK bytes stored as text, as terminals store their texts.
QString GbkText(const QString& text) {
    // Produces an SQL expression casting a hex blob to TEXT. The sqlite3 tool then stores the GBK
    // bytes unchanged in a text column.
    return QStringLiteral("CAST(X'%1' AS TEXT)").arg(QString::fromLatin1(ToGbk(text).toHex()));
}

}  // namespace

class CardImportTest : public QObject {
    Q_OBJECT

private:
    // Both are made fresh for each test function in init.
    std::unique_ptr<test::TempDataDir> m_dir;
    std::unique_ptr<db::Database> m_db;

    // Returns an empty path if the file cannot be opened. Every line, the last included, gets the
    // same ending appended.
    QString writeFile(const QString& name, const QList<QByteArray>& lines,
                      const QByteArray& end = "\r\n") {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return QString();
        }
        for (const QByteArray& line : lines) {
            file.write(line + end);
        }
        return path;
    }

    // Puts a card into the station before an import, so a test can check that the import keeps the
    // stored values.
    void addCard(const QString& cardId, const QString& plateNo, bool used, const QString& driver) {
        m_db->execute(QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver) VALUES "
                                     "(?, ?, ?, ?)"),
                      {cardId, plateNo, used, driver});
    }

    qint64 cardCount() {
        return m_db->scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toLongLong();
    }

    // nullopt when no row has that card number; only the first matching row is read.
    std::optional<StoredCard> stored(const QString& cardId) {
        db::Statement s = m_db->prepare(QStringLiteral(
            "SELECT PlateNo, Used, Driver, Tel, GroupName FROM CardInfo WHERE CardID = ?"));
        s.bind(1, cardId);
        if (!s.step()) {
            return std::nullopt;
        }
        return StoredCard{s.value(0), s.value(1), s.value(2), s.value(3), s.value(4)};
    }

private slots:
    void init() {
        m_dir = std::make_unique<test::TempDataDir>();
        m_db = test::OpenFreshStation(m_dir->databasePath());
    }
    void cleanup() {
        // The connection is dropped before the directory, so the database file is closed before
        // the directory holding it is removed.
        m_db.reset();
        m_dir.reset();
    }

    void fileKinds_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        // The kind goes by the last suffix, ignoring case. "import.cmd.txt" is therefore Other,
        // and so is "cmd" with no dot at all.
        QTest::newRow("cmd") << QStringLiteral("/x/import.cmd") << int(CardFileKind::CommandFile);
        QTest::newRow("CMD") << QStringLiteral("/x/IMPORT.CMD") << int(CardFileKind::CommandFile);
        QTest::newRow("Db") << QStringLiteral("/x/Brumo.Db") << int(CardFileKind::TerminalDatabase);
        QTest::newRow("mdb") << QStringLiteral("/x/a.b.mdb") << int(CardFileKind::AccessDatabase);
        QTest::newRow("XLS") << QStringLiteral("/x/车辆.XLS") << int(CardFileKind::Workbook);
        QTest::newRow("xlsx") << QStringLiteral("/x/cards.xlsx") << int(CardFileKind::Workbook);
        QTest::newRow("txt") << QStringLiteral("/x/cards.txt") << int(CardFileKind::Other);
        QTest::newRow("cmd.txt") << QStringLiteral("/x/import.cmd.txt") << int(CardFileKind::Other);
        QTest::newRow("none") << QStringLiteral("/x/cmd") << int(CardFileKind::Other);
    }
    void fileKinds() {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QCOMPARE(int(CardFileKindOf(path)), kind);
    }

    // The station's own import.cmd into a station that lacks its terminal: the terminal comes
    // with the six columns of its line and nothing else, new cards are added and counted, a card
    // the station has keeps what it has.
    void ownImportCmdRoundTrip() {
        // A separate source station, so import.cmd is written by the station's own export from
        // real rows.
        test::TempDataDir source;
        auto sourceDb = test::OpenFreshStation(source.databasePath());
        devices::ConfigRepository sourceConfigs(*sourceDb);
        devices::DeviceRecord terminal;
        terminal.machine = kMachine;
        terminal.name = QStringLiteral("东门");
        terminal.addr = 7;
        terminal.brushBetween = 9;
        terminal.morningStart = QStringLiteral("06:30");
        terminal.eveningStart = QStringLiteral("18:30");
        terminal.nightStart = QStringLiteral("22:00");
        terminal.showC3 = true;
        terminal.ipAddr = QStringLiteral("192.168.1.7");
        terminal.port = 9092;
        terminal.ledText = QStringLiteral("欢迎");
        terminal.used = true;
        // The returned id picks the terminal whose cards and settings the export writes.
        const qint64 terminalId = sourceConfigs.insert(terminal);
        const QString insert = QStringLiteral(
            "INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, GroupName) VALUES (?, ?, ?, "
            "?, ?, ?)");
        sourceDb->execute(insert,
                          {QStringLiteral("00000001"), QStringLiteral("京A·11111"), true,
                           QStringLiteral("张三"), QStringLiteral("139"), QStringLiteral("一组")});
        sourceDb->execute(insert, {QStringLiteral("00000002"), QStringLiteral("苏B22222"), false,
                                   QVariant(), QVariant(), QVariant()});
        // A single quote in the card number, which must survive both the JSON line and the SQL
        // insert.
        sourceDb->execute(insert, {QStringLiteral("ab'00003"), QStringLiteral("鲁C3"), true,
                                   QVariant(), QVariant(), QStringLiteral("二组")});
        usb::UsbRepository usbRepository(*sourceDb);
        usb::ExportOptions options;
        options.maxDays = true;  // a temp_value line among them, passed over
        const usb::ExportResult written =
            usb::DiskExport(sourceConfigs, usbRepository).write(source.path(), terminalId, options);
        QCOMPARE(written.error, QString());
        // The export writes its file as import.cmd in the target directory.
        const QString path = QDir(source.path()).filePath(QStringLiteral("import.cmd"));

        // The receiving station already has card 00000002 with other values, which the import must
        // leave as they are.
        addCard(QStringLiteral("00000002"), QStringLiteral("OLD"), true, QStringLiteral("老王"));
        int progressCalls = 0;
        qint64 lastDone = -1;
        qint64 lastTotal = -1;
        CardImportContext context;
        context.progress = [&](qint64 done, qint64 total) {
            ++progressCalls;
            lastDone = done;
            lastTotal = total;
        };
        // Progress here counts bytes: the last call's total equals the file size, and its done
        // equals that total.
        const CardImportOutcome outcome = ImportCards(*m_db, path, context);
        QCOMPARE(outcome.error, QString());
        // The file holds three cards and one is already present, so two are added. The new
        // terminal is counted separately, and the temp_value line does not count as skipped.
        QCOMPARE(outcome.added, 2);
        QCOMPARE(outcome.terminalsAdded, 1);
        QCOMPARE(outcome.skippedLines, 0);
        QVERIFY(progressCalls > 0);
        QCOMPARE(lastTotal, QFileInfo(path).size());
        QCOMPARE(lastDone, lastTotal);

        // One card from before plus the two added.
        QCOMPARE(cardCount(), 3);
        const auto first = stored(QStringLiteral("00000001"));
        QVERIFY(first);
        QCOMPARE(first->plateNo.toString(), QStringLiteral("京A·11111"));
        QCOMPARE(first->used.toInt(), 1);
        QVERIFY(first->driver.isNull());  // the command file carries no driver or phone
        QVERIFY(first->tel.isNull());
        QCOMPARE(first->groupName.toString(), QStringLiteral("一组"));
        const auto kept = stored(QStringLiteral("00000002"));
        QVERIFY(kept);
        QCOMPARE(kept->plateNo.toString(), QStringLiteral("OLD"));
        QCOMPARE(kept->used.toInt(), 1);
        QCOMPARE(kept->driver.toString(), QStringLiteral("老王"));
        const auto quoted = stored(QStringLiteral("ab'00003"));
        QVERIFY(quoted);
        QCOMPARE(quoted->plateNo.toString(), QStringLiteral("鲁C3"));

        // The checks below expect Machine, Addr, BrushBetween and the three class times to be
        // filled. Name through Ver (columns 6 to 10) must be NULL, and Used, ShowC3 and DisAddCard
        // (11 to 13) must be 0. LEDText must be NULL, even though the source terminal had a name,
        // IP, port, LED text, Used and ShowC3 set.
        db::Statement row = m_db->prepare(QStringLiteral(
            "SELECT Machine, Addr, BrushBetween, Class1, Class2, Class3, Name, IPAddr, Port, "
            "lstTime, Ver, Used, ShowC3, DisAddCard, LEDText FROM Config"));
        QVERIFY(row.step());
        QCOMPARE(row.text(0), kMachine);
        QCOMPARE(row.integer(1), 7);
        QCOMPARE(row.integer(2), 9);
        QCOMPARE(row.text(3), QStringLiteral("06:30"));
        QCOMPARE(row.text(4), QStringLiteral("18:30"));
        QCOMPARE(row.text(5), QStringLiteral("22:00"));
        for (int column = 6; column <= 10; ++column) {
            QVERIFY2(row.isNull(column), qPrintable(row.columnName(column)));
        }
        for (int column = 11; column <= 13; ++column) {
            QVERIFY2(!row.isNull(column) && row.integer(column) == 0,
                     qPrintable(row.columnName(column)));
        }
        QVERIFY(row.isNull(14));
        QVERIFY(!row.step());

        // The device page lists the terminal with an empty name.
        test::FakeClock clock;
        devices::ConfigRepository configs(*m_db);
        devices::ConfigListModel list;
        devices::NetDeviceList net(clock);
        devices::ConfigEditor editor(configs, list, net);
        editor.fillList();
        // Two rows, with the imported terminal at index 1. Its name is empty, so it shows as the
        // machine id and "=" with nothing after.
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.data(list.index(1), Qt::DisplayRole).toString(),
                 kMachine + QStringLiteral("="));
        editor.select(1);
        QCOMPARE(editor.current().machine, kMachine);
        QCOMPARE(editor.current().name, QString());

        // Again: nothing new, the terminal not doubled.
        const CardImportOutcome again = ImportCards(*m_db, path);
        QCOMPARE(again.error, QString());
        QCOMPARE(again.added, 0);
        QCOMPARE(again.terminalsAdded, 0);
        QCOMPARE(cardCount(), 3);
        // One Config row: the second import does not add the terminal again.
        QCOMPARE(configs.count(), 1);
    }

    // Hand-written lines: yes only for Used 1, lines that are no JSON object skipped and counted,
    // GBK read right, a quote in a card number, one card listed twice added once, a line without
    // a card number passed over, a terminal the station has left alone.
    void commandFileLines() {
        devices::ConfigRepository configs(*m_db);
        devices::DeviceRecord existing;
        existing.machine = QStringLiteral("M00000000001");
        existing.name = QStringLiteral("北门");
        existing.addr = 3;
        configs.insert(existing);
        // The SetMem line names the existing terminal in lower case with Addr 99, and the check at
        // the end expects Addr still 3. Card 00000002 appears twice, first with Used 1, then with
        // Used 0 and plate "second". abcd0004 comes first with no PlateNo or Used, then ABCD0004
        // follows with both.
        const QList<QByteArray> lines{
            QByteArray("{\"CMD\":\"SetMem\",\"Dst\":\"m00000000001\",\"Addr\":99}"),
            AddCardLine(QStringLiteral("00000001"), 2, QStringLiteral("京A·12345")),
            QByteArray(),
            AddCardLine(QStringLiteral("00000002"), 1, QStringLiteral("冀B\"6")),
            QByteArray("not json at all"),
            AddCardLine(QStringLiteral("0000'003"), 1),
            AddCardLine(QStringLiteral("00000002"), 0, QStringLiteral("second")),
            QByteArray("{\"CMD\":\"AddCard\",\"PlateNo\":\"no number\",\"Used\":1}"),
            QByteArray("[\"AddCard\"]"),
            QByteArray("{\"CMD\":\"AddCard\",\"CardID\":\"abcd0004\"}"),
            AddCardLine(QStringLiteral("ABCD0004"), 1, QStringLiteral("same card, other case")),
            QByteArray("   "),
            // 淺's second GBK byte is a backslash, here just before the closing quote.
            AddCardLine(QStringLiteral("00000005"), 1, QStringLiteral("A·5淺")),
        };
        const QString path = writeFile(QStringLiteral("cards.cmd"), lines);
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        // Five cards: 00000001, 00000002, 0000'003, abcd0004 and 00000005. The second 00000002
        // line and the ABCD0004 line match cards already read, so they add nothing.
        QCOMPARE(outcome.added, 5);
        QCOMPARE(outcome.terminalsAdded, 0);
        QCOMPARE(outcome.skippedLines, 4);
        QCOMPARE(cardCount(), 5);
        // The plate reads back with its last character intact, even though the character's GBK
        // trail byte is a backslash right before the closing quote.
        QCOMPARE(stored(QStringLiteral("00000005"))->plateNo.toString(), QStringLiteral("A·5淺"));
        // Used 2 is not yes and is stored as 0.
        QCOMPARE(stored(QStringLiteral("00000001"))->used.toInt(), 0);
        QCOMPARE(stored(QStringLiteral("00000001"))->plateNo.toString(),
                 QStringLiteral("京A·12345"));
        // The first line for a card wins: Used 1 and the quoted plate, not the later Used 0 and
        // "second".
        QCOMPARE(stored(QStringLiteral("00000002"))->used.toInt(), 1);
        QCOMPARE(stored(QStringLiteral("00000002"))->plateNo.toString(), QStringLiteral("冀B\"6"));
        QVERIFY(stored(QStringLiteral("0000'003")));
        // The first, bare line for this card is the one kept: plate NULL and Used 0. The
        // upper-case line with a plate and Used 1 does not replace it.
        const auto missingKeys = stored(QStringLiteral("abcd0004"));
        QVERIFY(missingKeys);
        QVERIFY(missingKeys->plateNo.isNull());
        QCOMPARE(missingKeys->used.toInt(), 0);
        QCOMPARE(configs.count(), 1);
        // The existing terminal is unchanged: Addr stays 3 and the name stays as it was.
        QCOMPARE(configs.all().first().addr, 3);
        QCOMPARE(configs.all().first().name, QStringLiteral("北门"));
    }

    // Line ends of other systems read the same.
    void lineEnds_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }
    void lineEnds() {
        QFETCH(QByteArray, end);
        const QString path = writeFile(
            QStringLiteral("e.cmd"),
            {AddCardLine(QStringLiteral("1"), 1), AddCardLine(QStringLiteral("2"), 1)}, end);
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.added, 2);
        QCOMPARE(outcome.skippedLines, 0);
    }

    // A line longer than the cap is passed over and counted, a JSON object or not, and the
    // lines after it are read; a line of exactly the cap, line end included, is read.
    void overlongLines() {
        // Builds an AddCard line of exactly the given size, CRLF included. It drops the closing
        // brace, opens an "x" field and pads it with 'a'. The 4 subtracted are the closing quote,
        // the brace and CR LF, so the size comes out as line.size() + padding + 4 = bytes.
        const auto padded = [](const QString& cardId, qint64 bytes) {
            QByteArray line = AddCardLine(cardId, 1);
            line.chop(1);
            line += ",\"x\":\"";
            line += QByteArray(bytes - line.size() - 4, 'a');
            line += "\"}\r\n";
            return line;
        };
        const QString path = m_dir->filePath(QStringLiteral("long.cmd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(AddCardLine(QStringLiteral("1"), 1) + "\r\n");
        // Checks the helper's arithmetic before the boundary cases depend on it.
        QCOMPARE(padded(QStringLiteral("2"), kMaxCommandLineBytes).size(), kMaxCommandLineBytes);
        file.write(padded(QStringLiteral("2"), kMaxCommandLineBytes));
        // One byte over the cap: card 3 is skipped. Card 4, at five times the cap, is skipped the
        // same way.
        file.write(padded(QStringLiteral("3"), kMaxCommandLineBytes + 1));
        file.write(padded(QStringLiteral("4"), 5 * kMaxCommandLineBytes));
        // A long run of braces that is no JSON object, three times the cap, is also skipped as
        // overlong.
        file.write(QByteArray(3 * kMaxCommandLineBytes, '{') + "\n");
        file.write(AddCardLine(QStringLiteral("5"), 1) + "\n");
        file.write(AddCardLine(QStringLiteral("6"), 1));  // no line end
        file.close();
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        // The three skipped lines are card 3, card 4 and the run of braces. Card 2, at exactly the
        // cap, and card 6, with no line end, are read.
        QCOMPARE(outcome.skippedLines, 3);
        QCOMPARE(outcome.added, 4);
        for (const char* cardId : {"1", "2", "5", "6"}) {
            QVERIFY2(stored(QString::fromLatin1(cardId)), cardId);
        }
        QVERIFY(!stored(QStringLiteral("3")));
        QVERIFY(!stored(QStringLiteral("4")));
    }

    // A file an editor saved as UTF-8 with a byte-order mark reads as UTF-8; a line of GBK bytes
    // in it is still read as GBK.
    void utf8MarkedFile() {
        const QString path = m_dir->filePath(QStringLiteral("utf8.cmd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first line starts with a UTF-8 byte-order mark and carries a UTF-8 plate. The second
        // is written by AddCardLine, so its plate is GBK.
        file.write("\xEF\xBB\xBF{\"CMD\":\"AddCard\",\"CardID\":\"1\",\"PlateNo\":\"" +
                   QStringLiteral("京A1").toUtf8() + "\",\"Used\":1}\r\n");
        file.write(AddCardLine(QStringLiteral("2"), 1, QStringLiteral("京A2")) + "\r\n");
        file.close();
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.skippedLines, 0);
        QCOMPARE(outcome.added, 2);
        QCOMPARE(stored(QStringLiteral("1"))->plateNo.toString(), QStringLiteral("京A1"));
        // Both plates read back right, so the mark does not make the GBK line read as UTF-8.
        QCOMPARE(stored(QStringLiteral("2"))->plateNo.toString(), QStringLiteral("京A2"));
    }

    // A terminal database made with the sqlite3 tool: the card number whole, the Used texts read
    // as yes/no, GBK plates, grpName as the group; an empty Used ends the import naming the value,
    // column and row, the cards before it stay.
    void terminalDatabase() {
        const QString path = m_dir->filePath(QStringLiteral("Brumo.db"));
        bool ok = false;
        // RunSqlite3 reports success in ok and returns the tool's output, which serves as the
        // failure message.
        const QString out = test::RunSqlite3(
            path,
            QStringLiteral(
                "CREATE TABLE CardInfo (ID INTEGER PRIMARY KEY, CardID TEXT, PlateNo TEXT, Used "
                "TEXT, grpName TEXT, Driver TEXT, Tel TEXT);"
                "INSERT INTO CardInfo (CardID, PlateNo, Used, grpName, Driver) VALUES "
                "('00000011', %1, '1', %2, 'x'),"
                "('00000012', 'P12', '0', NULL, NULL),"
                "('00000013', 'P13', 'True', NULL, NULL),"
                "('00000011', 'again', '0', NULL, NULL),"
                "(\"0000'014\", 'P14', 'False', NULL, NULL),"
                "('00000015', 'P15', '2', NULL, NULL),"
                "('00000016', 'P16', '', NULL, NULL),"
                "('00000017', 'P17', '1', NULL, NULL);")
                .arg(GbkText(QStringLiteral("京A·00011")), GbkText(QStringLiteral("一组"))),
            &ok);
        QVERIFY2(ok, qPrintable(out));
        // Card 00000012 is already in the station with plate OLD, so its row in the file must not
        // replace it.
        addCard(QStringLiteral("00000012"), QStringLiteral("OLD"), true, QStringLiteral("老王"));
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        // Rows in file order are 11, 12, 13, 11 again, 0000'014, 15, 16 and 17. The seventh, card
        // 16, has an empty Used and stops the import, so card 17 is never read. The cards added
        // are 11, 13, 0000'014 and 15, which makes 4.
        QCOMPARE(outcome.error, NotYesNoText(QString(), QStringLiteral("Used"), 7));
        QCOMPARE(outcome.added, 4);
        // The four added plus the card stored before the import.
        QCOMPARE(cardCount(), 5);
        const auto first = stored(QStringLiteral("00000011"));
        QVERIFY(first);
        QCOMPARE(first->plateNo.toString(), QStringLiteral("京A·00011"));
        QCOMPARE(first->used.toInt(), 1);
        QCOMPARE(first->groupName.toString(), QStringLiteral("一组"));
        // The terminal database's Driver value 'x' is not carried into the station.
        QVERIFY(first->driver.isNull());
        QCOMPARE(stored(QStringLiteral("00000012"))->plateNo.toString(), QStringLiteral("OLD"));
        QCOMPARE(stored(QStringLiteral("00000013"))->used.toInt(), 1);
        QCOMPARE(stored(QStringLiteral("0000'014"))->used.toInt(), 0);
        // The text '2' reads as yes and is stored as 1.
        QCOMPARE(stored(QStringLiteral("00000015"))->used.toInt(), 1);
        QVERIFY(!stored(QStringLiteral("00000016")));
        QVERIFY(!stored(QStringLiteral("00000017")));
        // Only Brumo.db is left in the directory, so reading the terminal's file leaves no other
        // file beginning with its name next to it.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("Brumo.db*")}, QDir::Files),
                 QStringList{QStringLiteral("Brumo.db")});
    }

    // A terminal database read to its end tells its row count as the whole.
    void terminalDatabaseProgress() {
        const QString path = m_dir->filePath(QStringLiteral("t.db"));
        // 600 rows with card numbers zero-padded to eight digits. Used is an INTEGER column
        // holding i % 2, so odd cards are 1 and even cards are 0.
        QString sql = QStringLiteral(
            "CREATE TABLE CardInfo (CardID TEXT, PlateNo TEXT, Used INTEGER, grpName TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
            "INSERT INTO CardInfo SELECT printf('%08d', i), 'P', i % 2, NULL FROM n;");
        bool ok = false;
        const QString out = test::RunSqlite3(path, sql, &ok);
        QVERIFY2(ok, qPrintable(out));
        QList<QPair<qint64, qint64>> calls;
        CardImportContext context;
        context.progress = [&](qint64 done, qint64 total) { calls.append({done, total}); };
        const CardImportOutcome outcome = ImportCards(*m_db, path, context);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.added, 600);
        QVERIFY(calls.size() >= 2);
        // For a terminal database the total is the row count, 600, from the first call on.
        QCOMPARE(calls.first().second, 600);
        QCOMPARE(calls.last(), (QPair<qint64, qint64>(600, 600)));
        QCOMPARE(stored(QStringLiteral("00000001"))->used.toInt(), 1);
        QCOMPARE(stored(QStringLiteral("00000002"))->used.toInt(), 0);
    }

    void terminalDatabaseRefusals_data() {
        QTest::addColumn<QString>("sql");  // empty: a file that is not a database
        QTest::addColumn<QString>("error");
        QTest::newRow("no CardInfo") << QStringLiteral("CREATE TABLE IoData (CardID TEXT);")
                                     << TableNotFoundText(QStringLiteral("CardInfo"));
        QTest::newRow("no grpName")
            << QStringLiteral(
                   "CREATE TABLE cardinfo (CardID TEXT, PlateNo TEXT, Used TEXT);"
                   "INSERT INTO cardinfo VALUES ('1', 'p', '1');")
            << MissingColumnText(QStringLiteral("grpName"));
        // The expected error for this row is filled in by the test function, because the text
        // includes the file's path.
        QTest::newRow("not a database") << QString() << QString();
    }
    void terminalDatabaseRefusals() {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        const QString path = m_dir->filePath(QStringLiteral("bad.db"));
        if (sql.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x' are not a database, so opening it fails.
            file.write(QByteArray(4096, 'x'));
            file.close();
            error = CannotOpenFileText(path);
        } else {
            bool ok = false;
            const QString out = test::RunSqlite3(path, sql, &ok);
            QVERIFY2(ok, qPrintable(out));
        }
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        // The check accepts any text after the expected start.
        QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
        QCOMPARE(outcome.added, 0);
        QCOMPARE(cardCount(), 0);
    }

    // An .xlsx of two sheets: the second table name is read, by its heads; a workbook without
    // the driver, phone and group columns gives cards with those fields empty; the table list
    // comes back for the search box; a row without a card number is passed over.
    void workbookSecondSheet() {
        const QString path = m_dir->filePath(QStringLiteral("cards.xlsx"));
        lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
        // The first sheet has a card column and card 99999999; the check at the end expects that
        // card to be absent.
        lxw_worksheet* first = workbook_add_worksheet(workbook, "Archive");
        lxw_worksheet* cards = workbook_add_worksheet(workbook, "Cards");
        worksheet_write_string(first, 0, 0, "卡片内码", nullptr);
        worksheet_write_string(first, 1, 0, "99999999", nullptr);
        worksheet_write_string(cards, 0, 0, "车牌号", nullptr);
        worksheet_write_string(cards, 0, 1, "卡片内码", nullptr);
        worksheet_write_string(cards, 0, 2, "卡片使用状态", nullptr);
        worksheet_write_string(cards, 1, 0, "粤A12345", nullptr);
        // A number, not a text. Card numbers come back as their last eight characters: 1234567890
        // becomes 34567890.
        worksheet_write_number(cards, 1, 1, 1234567890, nullptr);
        worksheet_write_boolean(cards, 1, 2, 1, nullptr);
        worksheet_write_string(cards, 2, 0, "粤A00012", nullptr);
        worksheet_write_string(cards, 2, 1, "00000012", nullptr);
        worksheet_write_string(cards, 2, 2, "False", nullptr);
        // Row 3 is left empty, and row 4 has a plate but no card number.
        worksheet_write_string(cards, 4, 0, "row without a card", nullptr);
        worksheet_write_string(cards, 5, 0, "粤A again", nullptr);
        // This also ends in 34567890, so it matches the first card and adds nothing. That is why
        // two cards are added, not three.
        worksheet_write_string(cards, 5, 1, "AB34567890", nullptr);
        worksheet_write_boolean(cards, 5, 2, 0, nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.tableNames,
                 QStringList({QStringLiteral("Archive$"), QStringLiteral("Cards$")}));
        QCOMPARE(outcome.added, 2);
        QCOMPARE(cardCount(), 2);
        const auto first8 = stored(QStringLiteral("34567890"));
        QVERIFY(first8);
        QCOMPARE(first8->plateNo.toString(), QStringLiteral("粤A12345"));
        QCOMPARE(first8->used.toInt(), 1);
        QVERIFY(first8->driver.isNull());
        QVERIFY(first8->tel.isNull());
        QVERIFY(first8->groupName.isNull());
        QCOMPARE(stored(QStringLiteral("00000012"))->used.toInt(), 0);
        QVERIFY(!stored(QStringLiteral("99999999")));
    }

    // The station's own Excel 97 writer, with the card heads: one sheet, so it is the one read;
    // yes/no written as texts.
    void workbookWrittenByTheStation() {
        const QString path = m_dir->filePath(QStringLiteral("cards.xls"));
        // The station's own Excel 97 writer, called with the same six heads each time.
        auto writer = reports::WorkbookWriter::Create(reports::WorkbookFormat::Xls);
        QVERIFY(writer->open(path));
        QVERIFY(writer->beginSheet(
            QStringLiteral("Brumo"),
            {QStringLiteral("卡片内码"), QStringLiteral("车牌号"), QStringLiteral("卡片使用状态"),
             QStringLiteral("驾驶员"), QStringLiteral("电话"), QStringLiteral("组别")}));
        QVERIFY(writer->writeRow({QStringLiteral("0012345678"), QStringLiteral("冀C1"),
                                  QStringLiteral("是"), QVariant(), QVariant(), QVariant()}));
        QVERIFY(writer->finish());
        // A yes/no the rule does not know ends the import naming value, column and row.
        CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.tableNames, QStringList{QStringLiteral("Brumo$")});
        // The row is counted from 1 for the first data row under the heads.
        QCOMPARE(outcome.error,
                 NotYesNoText(QStringLiteral("是"), QStringLiteral("卡片使用状态"), 1));
        QCOMPARE(outcome.added, 0);

        // A new writer rewrites the same path, replacing the refused file.
        writer = reports::WorkbookWriter::Create(reports::WorkbookFormat::Xls);
        QVERIFY(writer->open(path));
        QVERIFY(writer->beginSheet(
            QStringLiteral("Brumo"),
            {QStringLiteral("卡片内码"), QStringLiteral("车牌号"), QStringLiteral("卡片使用状态"),
             QStringLiteral("驾驶员"), QStringLiteral("电话"), QStringLiteral("组别")}));
        QVERIFY(writer->writeRow({QStringLiteral("0012345678"), QStringLiteral("冀C1"),
                                  QStringLiteral("True"), QStringLiteral("赵六"), 13512345678LL,
                                  QStringLiteral("三组")}));
        QVERIFY(writer->writeRow({QStringLiteral("00000002"), QStringLiteral("冀C2"),
                                  QStringLiteral("0"), QVariant(), QVariant(), QVariant()}));
        QVERIFY(writer->finish());
        outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.added, 2);
        // Leading "00" dropped: "0012345678" keeps its last eight characters, 12345678.
        const auto card = stored(QStringLiteral("12345678"));
        QVERIFY(card);
        QCOMPARE(card->plateNo.toString(), QStringLiteral("冀C1"));
        QCOMPARE(card->used.toInt(), 1);
        QCOMPARE(card->driver.toString(), QStringLiteral("赵六"));
        QCOMPARE(card->tel.toString(), QStringLiteral("13512345678"));
        QCOMPARE(card->groupName.toString(), QStringLiteral("三组"));
        QCOMPARE(stored(QStringLiteral("00000002"))->used.toInt(), 0);
    }

    // The station's record export read back: its sheet is the one read, and it has no card
    // number column, so it is refused naming it.
    void stationRecordExportIsRefused_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << QStringLiteral(".xls");
        QTest::newRow("xlsx") << QStringLiteral(".xlsx");
    }
    void stationRecordExportIsRefused() {
        QFETCH(QString, suffix);
        const QString path = m_dir->filePath(QStringLiteral("export") + suffix);
        reports::DetailRow record;
        record.cardId = QStringLiteral("00001234");
        record.plateNo = QStringLiteral("粤B00001");
        record.ioDate = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
        record.addr = 7;
        record.ioState = QStringLiteral("1");
        // The station writes its detail export to the given path; written and message report how
        // that went.
        const auto written = reports::WriteDetailWorkbook({record}, path, path);
        QVERIFY2(written.written, qPrintable(written.message));
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        // The export's single sheet, Brumo, is read, and it has no 卡片内码 head.
        QCOMPARE(outcome.tableNames, QStringList{QStringLiteral("Brumo$")});
        QCOMPARE(outcome.error, MissingColumnText(QStringLiteral("卡片内码")));
        QCOMPARE(outcome.added, 0);
        QCOMPARE(cardCount(), 0);
    }

    // A yes/no column of plain numbers is refused; the cards before stay.
    void workbookNumericYesNoColumn() {
        const QString path = m_dir->filePath(QStringLiteral("numbers.xlsx"));
        lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
        worksheet_write_string(sheet, 0, 0, "卡片内码", nullptr);
        worksheet_write_string(sheet, 0, 1, "车牌号", nullptr);
        worksheet_write_string(sheet, 0, 2, "卡片使用状态", nullptr);
        worksheet_write_string(sheet, 1, 0, "00000001", nullptr);
        // Row 1 holds a boolean and row 2 a plain number in the same yes/no column. Neither row
        // has a plate.
        worksheet_write_boolean(sheet, 1, 2, 1, nullptr);
        worksheet_write_string(sheet, 2, 0, "00000002", nullptr);
        worksheet_write_number(sheet, 2, 2, 1, nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QCOMPARE(outcome.error,
                 NumericYesNoText(QStringLiteral("1"), QStringLiteral("卡片使用状态"), 2));
        // Card 00000001, read before the refused row, stays.
        QCOMPARE(outcome.added, 1);
        QCOMPARE(cardCount(), 1);
    }

    // Access files: a file without the table Employee, and a file that is no Access file, are
    // refused naming what is missing. (Rows of Employee are mapped in the mapping test.)
    void accessFileRefusals() {
        const QString junk = m_dir->filePath(QStringLiteral("junk.MDB"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Plain text in a file with an upper-case .MDB suffix. It is refused as unopenable before
        // the fixture check, so this part runs on every machine.
        file.write("CardID,BusNo\n12345678,A1\n");
        file.close();
        // The error names the file that could not be opened.
        QCOMPARE(ImportCards(*m_db, junk).error, CannotOpenFileText(junk));
        if (!QFile::exists(kAccessFixture)) {
            QSKIP("the Access fixture is not on this machine");
        }
        const QString copy = m_dir->filePath(QStringLiteral("other.mdb"));
        QVERIFY(QFile::copy(kAccessFixture, copy));
        const CardImportOutcome outcome = ImportCards(*m_db, copy);
        QCOMPARE(outcome.error, TableNotFoundText(QStringLiteral("Employee")));
        QCOMPARE(outcome.added, 0);
    }

    // An extension of another kind imports nothing, whatever the file holds; a missing command
    // file is refused naming it.
    void otherFiles() {
        const QString text =
            writeFile(QStringLiteral("cards.txt"), {AddCardLine(QStringLiteral("00000001"), 1)});
        // A .txt file holds a valid AddCard line but imports nothing, and returns no error either.
        const CardImportOutcome outcome = ImportCards(*m_db, text);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.added, 0);
        QCOMPARE(cardCount(), 0);

        const QString missing = m_dir->filePath(QStringLiteral("missing.cmd"));
        // A missing command file is refused with the same error as an unreadable one, naming the
        // path.
        QCOMPARE(ImportCards(*m_db, missing).error, CannotOpenFileText(missing));
    }

    // An engine refusal in the middle of a long file (a card number too long for the table) ends
    // the import; every card before it stays, across the batches already committed and the one
    // still open.
    void engineErrorKeepsTheCardsBefore() {
        QList<QByteArray> lines;
        for (int i = 1; i <= 2500; ++i) {
            // Card 1500 gets the nine-digit number 123456789, too long for the CardID column.
            // Every other card is i zero-padded to eight digits, for example 42 as 00000042.
            lines << AddCardLine(i == 1500 ? QStringLiteral("123456789")
                                           : QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                                 1);
        }
        const QString path = writeFile(QStringLiteral("long.cmd"), lines);
        const CardImportOutcome outcome = ImportCards(*m_db, path);
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY2(outcome.error.contains(QLatin1String("CardID")), qPrintable(outcome.error));
        // Cards 1 to 1499 stay; nothing from card 1500 on is stored.
        QCOMPARE(outcome.added, 1499);
        // No transaction is left open after the error.
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(cardCount(), 1499);
        QVERIFY(stored(QStringLiteral("00001499")));
        QVERIFY(!stored(QStringLiteral("00001501")));
    }

    // The operator ends the import: the cards added so far stay and are counted.
    void cancel() {
        QList<QByteArray> lines;
        for (int i = 1; i <= 3000; ++i) {
            lines << AddCardLine(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), 1);
        }
        const QString path = writeFile(QStringLiteral("big.cmd"), lines);
        std::atomic<bool> stop{false};
        CardImportContext context;
        context.cancel = &stop;
        // Sets the flag at the first report with done above zero, so the import stops partway
        // through the file.
        context.progress = [&](qint64 done, qint64) {
            if (done > 0) {
                stop = true;
            }
        };
        const CardImportOutcome outcome = ImportCards(*m_db, path, context);
        QCOMPARE(outcome.error, ImportCancelledText());
        QVERIFY(outcome.added > 0);
        QVERIFY(outcome.added < 3000);
        // The cancel leaves no open transaction, and every card counted in added is in the table.
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(cardCount(), outcome.added);

        // Cancelled before the first card: nothing.
        test::TempDataDir other;
        auto otherDb = test::OpenFreshStation(other.databasePath());
        // stop is still true, so a run on an empty station stops before its first card. Aggregate
        // initialisation sets cancel to &stop and leaves progress empty.
        const CardImportOutcome none = ImportCards(*otherDb, path, CardImportContext{&stop, {}});
        QCOMPARE(none.error, ImportCancelledText());
        QCOMPARE(none.added, 0);
    }
};

QTEST_GUILESS_MAIN(CardImportTest)
#include "CardImportTest.moc"
