// Importing the export command file of a disk, and, when there is none, the photo folders.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "DiskImportFixture.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "db/SqlDateTime.h"
#include "link/PhotoStamp.h"
#include "usb/DiskImport.h"

using namespace station;
using namespace station::usb;

namespace {

// Photo names read as card_yyyyMMddhhmmss_device number_swipe. kPhoto becomes card 12345678 at
// 2024-03-01 08:30:00, device 3, 第5次刷卡.
const QString kMachine3 = QStringLiteral("A00000000003");
const QString kMachine4 = QStringLiteral("A00000000004");
const QString kPhoto = QStringLiteral("12345678_20240301083000_3_5.jpg");

// The card fills both CardID and the "京A" plate. The "machine" key is never what gets stored:
// stored rows take the machine resolved from the first line's Src or Addr.
QString Line(const QString& src, int addr, const QString& card, const QString& ioDate,
             const QString& img1 = {}) {
    return QStringLiteral(R"({"Src":"%1","Addr":%2,"CardID":"%3","PlateNo":"京A%3","IoDate":"%4",)"
                          R"("IoState":"第1次刷卡","img1":"%5","machine":"FROMTHEFILE0"})")
        .arg(src)
        .arg(addr)
        .arg(card, ioDate, img1);
}

}  // namespace

class ExportFileImportTest : public test::DiskImportFixture {
    Q_OBJECT

private:
    // -1 is never reached by the progress count, so by default nothing cancels.
    int m_cancelAfter = -1;

    // Cards in storing order, which is the ID order.
    QStringList storedCards() {
        QStringList cards;
        db::Statement s = m_db->prepare(QStringLiteral("SELECT CardID FROM IoData ORDER BY ID"));
        while (s.step()) {
            cards << s.text(0);
        }
        return cards;
    }
    // Each line is GBK-encoded and given `end`. Passing "\n" lets a test write bare LF line ends.
    void writeExport(const QStringList& lines, const QByteArray& end = "\r\n") {
        QFile file(m_usb + QStringLiteral("/Export.cmd"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QString& line : lines) {
            file.write(ToGbk(line) + end);
        }
    }

private slots:
    // Each test starts from a fresh station and reads Export.cmd. The progress hook raises the
    // shared cancel flag when the done count equals m_cancelAfter; with 2, exactly two records end
    // up stored.
    void init() {
        resetStation();
        m_cancelAfter = -1;
        m_context.fromExportFile = true;
        m_context.progress = [this](int done, int) {
            if (done == m_cancelAfter) {
                m_cancel = true;
            }
        };
    }
    // Releases the database after the last test.
    void cleanupTestCase() { m_db.reset(); }

    // The first line names the terminal: by a 12-character "Src" whatever "Addr" says, else by
    // "Addr". Every line, the first included, is a record.
    void firstLineNamesTheTerminal_data() {
        // A 12-character Src wins even though Addr says 3, giving machine 4. A 10-character Src
        // falls back to Addr 3, giving machine 3.
        QTest::addColumn<QString>("src");
        QTest::addColumn<int>("addr");
        QTest::addColumn<QString>("machine");
        QTest::newRow("factory code") << kMachine4 << 3 << kMachine4;
        QTest::newRow("code of 10 characters") << "A000000004" << 3 << kMachine3;
    }
    void firstLineNamesTheTerminal() {
        QFETCH(QString, src);
        QFETCH(int, addr);
        QFETCH(QString, machine);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        addTerminal(kMachine4, QStringLiteral("四号"), 4);
        // The file order is 08:00, 09:00, 07:00. Only the first line names a photo, with its path
        // as seen on the device.
        writeExport(
            {Line(src, addr, QStringLiteral("00000001"), QStringLiteral("2024-03-01 08:00:00"),
                  QStringLiteral("/mnt/mmc/DCIM/0301/a.jpg")),
             Line(src, addr, QStringLiteral("00000002"), QStringLiteral("2024-03-01 09:00:00")),
             Line(src, addr, QStringLiteral("00000003"), QStringLiteral("2024-03-01 07:00:00"))});
        // The part of img1 after DCIM/ is looked up under the disk's DCIM folder, stored as
        // "0301/a.jpg", and copied under PIC/<machine>.
        writeJpeg(dcim(QStringLiteral("0301/a.jpg")), Qt::blue);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 3/3 条(图片：1条，重复：0)。"));
        QCOMPARE(outcome.total, 3);
        // Rows come out in time order 07, 08, 09, not in file order.
        QCOMPARE(
            storedRows(),
            (QStringList{
                "00000003|京A00000003|2024-03-01 07:00:00|第1次刷卡|" + machine + "|",
                "00000001|京A00000001|2024-03-01 08:00:00|第1次刷卡|" + machine + "|0301/a.jpg",
                "00000002|京A00000002|2024-03-01 09:00:00|第1次刷卡|" + machine + "|"}));
        QVERIFY(QFile::exists(m_pic + QLatin1Char('/') + machine + QStringLiteral("/0301/a.jpg")));
        // The terminal is reported once. With no lstTime in Config, its last-read time shows as
        // 1899-12-30 00:00:00.
        QCOMPARE(m_found.size(), 1);
        QVERIFY(m_found.first().endsWith(QLatin1String("@1899-12-30 00:00:00")));
        // Lines are stored in time order; the last-read time is the latest one.
        QCOMPARE(lstTime(machine), QStringLiteral("2024-03-01 09:00:00"));
    }

    // A file that starts with a UTF-8 byte-order mark still names its terminal on the first line.
    // An editor's byte-order mark: no part of the first line, and it announces UTF-8 text; a
    // file whose bytes are no UTF-8 after it is still the terminal's GBK.
    void byteOrderMarkBeforeTheFirstLine_data() {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("GBK after the mark") << false;
        QTest::newRow("UTF-8 after the mark") << true;
    }
    void byteOrderMarkBeforeTheFirstLine() {
        QFETCH(bool, utf8);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        const QString line =
            Line(kMachine3, 3, QStringLiteral("00000001"), QStringLiteral("2024-03-01 08:00:00"));
        QFile file(m_usb + QStringLiteral("/Export.cmd"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The mark bytes are followed by either UTF-8 or GBK encoding of the same line. Both must
        // store the same Chinese plate and state.
        file.write("\xEF\xBB\xBF" + (utf8 ? line.toUtf8() : ToGbk(line)) + "\r\n");
        file.close();
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 1/1 条(图片：0条，重复：0)。"));
        // Fields 0 to 3 are compared, leaving Machine and img1 aside.
        QCOMPARE(storedRows().value(0).section(u'|', 0, 3),
                 QStringLiteral("00000001|京A00000001|2024-03-01 08:00:00|第1次刷卡"));
    }

    // A Src missing from Config refuses the whole file. The text names Addr 3 and that Src,
    // nothing is stored, and terminalFound is never called.
    void terminalNotInConfig() {
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        writeExport({Line(QStringLiteral("B00000000009"), 3, QStringLiteral("00000001"),
                          QStringLiteral("2024-03-01 08:00:00"))});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        QCOMPARE(outcome.text, QStringLiteral("U盘中的数据来源 3 号设备(出厂编号:B00000000009)。"
                                              "系统中未有相关配置，请添加指定的设备信息!"));
        QCOMPARE(storedRows(), QStringList());
        QVERIFY(m_found.isEmpty());
    }

    // "-" means no file is written. Spaces and CR LF alone count as empty.
    void missingOrEmptyFile_data() {
        QTest::addColumn<QByteArray>("content");  // "-": no file
        QTest::addColumn<QString>("text");
        QTest::newRow("no file, no DCIM") << QByteArray("-") << "文件不存在！";
        QTest::newRow("empty file") << QByteArray() << "文件为空！";
        QTest::newRow("only line ends") << QByteArray("\r\n  \r\n") << "文件为空！";
    }
    void missingOrEmptyFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        const QString path = m_usb + QStringLiteral("/Export.cmd");
        if (content != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        // The refusal text is followed by the file's path in native separators.
        QCOMPARE(outcome.text, text + QDir::toNativeSeparators(path));
    }

    // "IoDate" is compared as text with the last-read time read at the start, all run long.
    void lastReadTimeIsComparedAsText() {
        // Against 08:30:00, the equal line and 08:29:59 are skipped, while 08:30:05 and 08:30:01
        // pass. They are stored as 01 then 05, and lstTime becomes 08:30:05.
        addTerminal(kMachine3, QStringLiteral("三号"), 3, QStringLiteral("2024-03-01 08:30:00"));
        writeExport(
            {Line(kMachine3, 3, QStringLiteral("00000001"), QStringLiteral("2024-03-01 08:30:00")),
             Line(kMachine3, 3, QStringLiteral("00000002"), QStringLiteral("2024-03-01 08:30:05")),
             Line(kMachine3, 3, QStringLiteral("00000003"), QStringLiteral("2024-03-01 08:30:01")),
             Line(kMachine3, 3, QStringLiteral("00000004"),
                  QStringLiteral("2024-03-01 08:29:59"))});
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 2/4 条(图片：0条，重复：0)。"));
        QCOMPARE(storedCards(), (QStringList{"00000003", "00000002"}));
        // The reported last-read time is the value held before the run.
        QCOMPARE(m_found, QStringList{QStringLiteral("三号@2024-03-01 08:30:00")});
        QCOMPARE(lstTime(kMachine3), QStringLiteral("2024-03-01 08:30:05"));
    }

    // Lines that are no JSON object are skipped and counted; blank lines at the end are none.
    void unreadableLinesAreSkippedAndCounted() {
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        writeExport(
            {Line(kMachine3, 3, QStringLiteral("00000001"), QStringLiteral("2024-03-01 08:00:00")),
             QStringLiteral("{\"Src\":"), QString(), QStringLiteral("[1,2]"),
             Line(kMachine3, 3, QStringLiteral("00000001"), QStringLiteral("2024-03-01 08:00:00")),
             Line(kMachine3, 3, QStringLiteral("00000002"), QStringLiteral("2024-03-01 08:00:01")),
             QString(), QString()},
            "\n");
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Finished);
        QCOMPARE(outcome.text, QStringLiteral("处理完成，共计导入 2/6 条(图片：0条，重复：1)。"
                                              "（跳过无法解析的行：3）"));
        QCOMPARE(storedCards(), (QStringList{"00000001", "00000002"}));
    }

    // Five records at 08:00:01 to 08:00:05. Cancelling at progress 2 fails the run, yet the two
    // stored rows stay, and lstTime has already moved to 08:00:02.
    void cancelKeepsWhatWasStored() {
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        QStringList lines;
        for (int i = 1; i <= 5; ++i) {
            lines << Line(kMachine3, 3, QStringLiteral("0000000%1").arg(i),
                          QStringLiteral("2024-03-01 08:00:0%1").arg(i));
        }
        writeExport(lines);
        m_cancelAfter = 2;
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QCOMPARE(outcome.text, QStringLiteral("数据导入被用户取消！"));
        QCOMPARE(storedCards(), (QStringList{"00000001", "00000002"}));
        QCOMPARE(lstTime(kMachine3), QStringLiteral("2024-03-01 08:00:02"));
    }

    // With both Export.cmd and a DCIM photo present, only the file's card is stored.
    void exportFileWinsOverPhotoFolders() {
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        writeJpeg(dcim(QStringLiteral("0301/") + kPhoto), Qt::red);
        writeExport({Line(kMachine3, 3, QStringLiteral("00000009"),
                          QStringLiteral("2024-03-01 08:00:00"))});
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        QCOMPARE(storedCards(), QStringList{QStringLiteral("00000009")});
    }

    // Without an export file, each photo below DCIM becomes a record of its own terminal.
    void photoFoldersRebuildRecords() {
        // The .jpeg copy of kPhoto gives the same record, so it adds no row. The upper-case .JPG
        // and the name without fields give none either, leaving one row per folder. Each record
        // uses the card as its plate and stores img1 with a leading "/".
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        addTerminal(kMachine4, QStringLiteral("四号"), 4);
        writeJpeg(dcim(QStringLiteral("0301/") + kPhoto), Qt::red);
        writeJpeg(dcim(QStringLiteral("0301/12345678_20240301083000_3_5.jpeg")), Qt::green);
        writeJpeg(dcim(QStringLiteral("0301/12345678_20240301090000_3_6.JPG")), Qt::red);
        writeJpeg(dcim(QStringLiteral("0301/1234567890abcdefgh.jpg")), Qt::red);
        writeJpeg(dcim(QStringLiteral("0302/87654321_20240302000000_4_1.jpg")), Qt::red);

        const ImportOutcome outcome = run();
        // A photo walk ends Silent with no text.
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Silent);
        QCOMPARE(outcome.text, QString());
        QCOMPARE(storedRows(),
                 (QStringList{"12345678|12345678|2024-03-01 08:30:00|第5次刷卡|" + kMachine3 +
                                  "|/0301/" + kPhoto,
                              "87654321|87654321|2024-03-02 00:00:00|第1次刷卡|" + kMachine4 +
                                  "|/0302/87654321_20240302000000_4_1.jpg"}));
        // No last-read time moves and no terminal is selected.
        QCOMPARE(lstTime(kMachine3), QString());
        QVERIFY(m_found.isEmpty());

        // Both photos stamped with the card number and the swipe.
        QTemporaryDir expected;
        const QString stamped = expected.filePath(QStringLiteral("1.jpg"));
        const QString stamped2 = expected.filePath(QStringLiteral("2.jpg"));
        QVERIFY(link::StampPhotoFile(dcim(QStringLiteral("0301/") + kPhoto), stamped,
                                     QStringLiteral("12345678 第5次")));
        QVERIFY(link::StampPhotoFile(dcim(QStringLiteral("0301/12345678_20240301083000_3_5.jpeg")),
                                     stamped2, QStringLiteral("12345678 第5次")));
        const QString local = m_pic + QLatin1Char('/') + kMachine3 + QStringLiteral("/0301/");
        auto bytes = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(!bytes(stamped).isEmpty());
        QCOMPARE(bytes(local + kPhoto), bytes(stamped));
        // The .jpeg photo's stamped copy is stored under a .png name.
        QCOMPARE(bytes(local + QStringLiteral("12345678_20240301083000_3_5.png")), bytes(stamped2));
        QVERIFY(QFile::exists(m_pic + QLatin1Char('/') + kMachine4 +
                              QStringLiteral("/0302/87654321_20240302000000_4_1.jpg")));

        // A second walk offers the same photos; the store already has them.
        QCOMPARE(run().kind, ImportOutcome::Kind::Silent);
        QCOMPARE(storedRows().size(), 2);
    }

    // A device number Config lacks stops the whole walk, in every folder; what came before stays.
    void unknownDeviceStopsTheWalk_data() {
        QTest::addColumn<QString>("firstCard");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("met first") << "11111111" << QStringList();
        QTest::newRow("met second") << "33333333" << QStringList{"22222222"};
    }
    void unknownDeviceStopsTheWalk() {
        QFETCH(QString, firstCard);
        QFETCH(QStringList, stored);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        writeJpeg(dcim(QStringLiteral("0301/22222222_20240301080000_3_1.jpg")), Qt::red);
        writeJpeg(dcim("0301/" + firstCard + "_20240301080000_9_1.jpg"), Qt::red);
        writeJpeg(dcim(QStringLiteral("0302/44444444_20240301080000_3_1.jpg")), Qt::red);
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Refused);
        QCOMPARE(outcome.text, QStringLiteral("U盘中的数据是从 9 号设备中复制的，未能获取出厂编号，"
                                              "请添加指定的设备信息!"));
        QCOMPARE(storedCards(), stored);
    }

    // Either cancelling at progress 1 or a swipe field "x" that is not a number fails the run on
    // the second photo. The first record and its copied photo stay, and the third photo is never
    // reached.
    void photoWalkEndsEarly_data() {
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<int>("cancelAfter");
        QTest::addColumn<QString>("text");
        QTest::newRow("cancel") << "22222222_20240301080000_3_1.jpg" << 1 << "数据导入被用户取消！";
        QTest::newRow("not a number")
            << "22222222_20240301080000_3_x.jpg" << -1
            << "照片 22222222_20240301080000_3_x.jpg 的文件名中 'x' 不是有效的整数。";
    }
    void photoWalkEndsEarly() {
        QFETCH(QString, secondName);
        QFETCH(int, cancelAfter);
        QFETCH(QString, text);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        writeJpeg(dcim(QStringLiteral("0301/11111111_20240301080000_3_1.jpg")), Qt::red);
        writeJpeg(dcim("0301/" + secondName), Qt::red);
        writeJpeg(dcim(QStringLiteral("0301/33333333_20240301080000_3_1.jpg")), Qt::red);
        m_cancelAfter = cancelAfter;
        const ImportOutcome outcome = run();
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QCOMPARE(outcome.text, text);
        QCOMPARE(storedCards(), QStringList{QStringLiteral("11111111")});
        QVERIFY(QFile::exists(m_pic + QLatin1Char('/') + kMachine3 +
                              QStringLiteral("/0301/11111111_20240301080000_3_1.jpg")));
    }

    // A run stopped just after a batch or in the middle of one, then a second run: every line is
    // stored exactly once, also when lines share a second across a batch's edge and when the
    // lines are not in time order.
    void stoppedRunThenSecondRunStoresEveryLineOnce_data() {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("same second, after a batch") << false << 500;
        QTest::newRow("same second, mid-batch") << false << 700;
        QTest::newRow("shuffled, after a batch") << true << 500;
        QTest::newRow("shuffled, mid-batch") << true << 700;
    }
    void stoppedRunThenSecondRunStoresEveryLineOnce() {
        QFETCH(bool, shuffled);
        QFETCH(int, stopAfter);
        addTerminal(kMachine3, QStringLiteral("三号"), 3);
        const QDateTime start = db::FromSqlDateTime(QStringLiteral("2024-03-01 08:00:00"));
        QStringList lines;
        for (int i = 1; i <= 1000; ++i) {
            // Unshuffled, (i-1)/3 puts three lines in each second: i=1..3 give 0 and i=1000 gives
            // 333. Shuffled, 389 shares no factor with 1000, so i*389%1000 takes each value 0..999
            // once. Halving gives each second 0..499 twice, for example i=1 gives 194.
            const int second = shuffled ? i * 389 % 1000 / 2 : (i - 1) / 3;
            lines << Line(kMachine3, 3, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                          db::ToSqlDateTime(start.addSecs(second)));
        }
        writeExport(lines);
        m_cancelAfter = stopAfter;
        QCOMPARE(run().text, QStringLiteral("数据导入被用户取消！"));
        const int afterStop = int(storedCards().size());
        // A stopped run may store fewer lines than the progress count reached, but at least 500.
        QVERIFY2(afterStop >= 500 && afterStop <= stopAfter,
                 qPrintable(QString::number(afterStop)));

        // init runs only before each test row, so the flag and the stop point must be cleared by
        // hand between the two runs.
        m_cancel = false;
        m_cancelAfter = -1;
        QCOMPARE(run().kind, ImportOutcome::Kind::Finished);
        const QStringList cards = storedCards();
        QCOMPARE(cards.size(), 1000);
        QCOMPARE(QSet<QString>(cards.begin(), cards.end()).size(), 1000);
        // The last-read time ends at the latest second written: 499 shuffled, 333 not.
        QCOMPARE(lstTime(kMachine3), db::ToSqlDateTime(start.addSecs(shuffled ? 499 : 333)));
    }
};

QTEST_MAIN(ExportFileImportTest)
#include "ExportFileImportTest.moc"
