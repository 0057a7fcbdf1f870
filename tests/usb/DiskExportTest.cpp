// import.cmd on a folder that stands for the disk: lines, order, encoding, summary and refusals.
#include <QFile>
#include <QTest>

#include "UsbFixture.h"
#include "common/Gbk.h"
#include "link/Message.h"
#include "usb/DiskExport.h"
#include "usb/DiskFormatter.h"

using namespace station;
using namespace station::test;

namespace {

// The file's lines; fails the test on a line without CR LF.
QList<QByteArray> ReadLines(const QString& root) {
    // Returns an empty list when import.cmd cannot be opened, so a missing file shows up as a size
    // mismatch in the caller's QCOMPARE.
    QFile file(QDir(root).filePath(QStringLiteral("import.cmd")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray bytes = file.readAll();
    QList<QByteArray> lines;
    // Each pass cuts off one line up to its CR LF and then drops the line and the two terminator
    // bytes. For example, "ab\r\ncd\r\n" yields "ab" and then "cd".
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf("\r\n");
        // Trailing bytes with no CR LF after them make the whole result empty rather than just
        // dropping the fragment, so every size check in the caller fails.
        if (end < 0) {
            qWarning("line without CR LF: %s", bytes.constData());
            return {};
        }
        lines.append(bytes.left(end));
        bytes.remove(0, end + 2);
    }
    return lines;
}

// On a line that does not parse, this returns a default-constructed Message rather than
// dereferencing the empty optional, so the caller's text() comparison fails instead of crashing.
link::Message Parsed(const QByteArray& line) {
    const auto message = link::Message::Parse(line);
    if (!message) {
        qWarning("not a JSON object: %s", line.constData());
        return {};
    }
    return *message;
}

// Formatter double that counts its calls and always reports not done, with `message` as the text
// it hands back; `message` is empty unless a test sets it.
class DeclinedFormat final : public usb::DiskFormatter {
public:
    QString message;
    int calls = 0;
    Result format(const QString&) override {
        ++calls;
        return {false, QString(), message};
    }
};

// Station with one terminal at address 2 and a FAT32 volume whose folder path is kept in `root`.
// The page is opened before any export runs.
struct ExportStation : UsbStation {
    ExportStation() {
        terminal = addTerminal(QStringLiteral("A00000000007"), QStringLiteral("东门"), 2);
        root = volumes.plug(QStringLiteral("e"), QStringLiteral("FAT32"), 1, false);
        session->openPage();
    }
    // The formatter declines every request. Runs through here can only write a file while
    // formatDisk is off, because formatNotDoneWritesNothing shows that a declined format writes
    // nothing.
    void run(const usb::ExportOptions& options) {
        DeclinedFormat formatter;
        session->exportToDisk(options, formatter);
    }
    qint64 terminal = 0;
    QString root;
};

}  // namespace

class DiskExportTest : public QObject {
    Q_OBJECT
private slots:
    // Four cards: one with a plate, one with an empty plate, one with a null plate, and a disabled
    // one with a plate. Only the two with plates reach the file.
    void defaultOptions() {
        ExportStation s;
        s.addCard(QStringLiteral("00001234"), QStringLiteral("京A00001"), 1);
        s.addCard(QStringLiteral("00005678"), QStringLiteral(""), 1);
        s.addCard(QStringLiteral("00009999"), QVariant(), 1);
        s.addCard(QStringLiteral("0000ABCD"), QStringLiteral("京B00002"), 0,
                  QStringLiteral("二组"));
        // The summary is shown as a prompt, so its answer is queued before the run.
        s.prompter.answer(mb::kIdOk);
        s.run({});
        const QList<QByteArray> lines = ReadLines(s.root);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(FromGbk(lines[0]),
                 QStringLiteral("{\"Src\":\"WinApp\",\"Dst\":\"A00000000007\",\"CMD\":\"SetMem\","
                                "\"BrushBetween\":60,\"Class1\":\"06:00\",\"Class2\":\"18:00\","
                                "\"Class3\":\"18:00\",\"Addr\":2}"));
        QCOMPARE(FromGbk(lines[1]),
                 QStringLiteral("{\"Src\":\"WinApp\",\"Dst\":\"everyone\",\"CMD\":\"AddCard\","
                                "\"CardID\":\"00001234\",\"PlateNo\":\"京A00001\",\"Used\":1,"
                                "\"grpName\":\"一组\"}"));
        // A disabled card is written too; the file is GBK.
        QCOMPARE(lines[2], ToGbk(QStringLiteral(
                               "{\"Src\":\"WinApp\",\"Dst\":\"everyone\",\"CMD\":\"AddCard\","
                               "\"CardID\":\"0000ABCD\",\"PlateNo\":\"京B00002\",\"Used\":0,"
                               "\"grpName\":\"二组\"}")));
        // There is no night-shift row because showC3 is off. The card count is 2: the disabled
        // card counts, the two cards without a plate do not.
        QCOMPARE(s.prompter.texts(),
                 QStringList{QStringLiteral("目标设备为: 东门\r\n地址：2\r\n刷卡间隔：60 秒\r\n"
                                            "早班：06:00 \r\n晚班：18:00 \r\n导出卡片: 2 张\r\n")});
    }

    // Turning on showC3 and both day limits puts one temp_value line for the maximum and then one
    // for the minimum between the parameter line and the cards.
    void nightShiftAndBothLimits() {
        ExportStation s;
        // update takes the stored record and its replacement, so copying `before` keeps every
        // other field unchanged.
        devices::DeviceRecord before = *s.configs->byId(s.terminal);
        devices::DeviceRecord after = before;
        after.showC3 = true;
        QVERIFY(s.configs->update(before, after));
        s.addCard(QStringLiteral("55667788"), QStringLiteral("京C3"), 1);
        usb::ExportOptions options;
        options.maxDays = true;
        options.fromMax = 30;
        options.minDays = true;
        options.fromMin = 2;
        s.prompter.answer(mb::kIdOk);
        s.run(options);
        const QList<QByteArray> lines = ReadLines(s.root);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(Parsed(lines[0]).text(QStringLiteral("Class3")), QStringLiteral("22:00"));
        // The limit lines carry no Src or Dst and are compared byte for byte.
        QCOMPARE(lines[1], QByteArray("{\"CMD\":\"temp_value\",\"copy_max\":30}"));
        QCOMPARE(lines[2], QByteArray("{\"CMD\":\"temp_value\",\"copy_min\":2}"));
        QCOMPARE(Parsed(lines[3]).text(QStringLiteral("CardID")), QStringLiteral("55667788"));
        QCOMPARE(s.prompter.texts(),
                 QStringList{
                     QStringLiteral("目标设备为: 东门\r\n地址：2\r\n刷卡间隔：60 秒\r\n"
                                    "早班：06:00 \r\n晚班：18:00 \r\n夜班：22:00\r\n"
                                    "最大获取天数: 30\r\n最小获取天数: 2\r\n导出卡片: 1 张\r\n")});
    }

    // A plate holding a quote and a backslash, and a group holding a quote, must come out escaped
    // so that each line still parses and each value reads back unchanged.
    void quotesInValuesStayValidJson() {
        ExportStation s;
        s.addCard(QStringLiteral("00000001"), QStringLiteral("京A\"1\\"), 1,
                  QStringLiteral("组\"x"));
        s.prompter.answer(mb::kIdOk);
        s.run({});
        const QList<QByteArray> lines = ReadLines(s.root);
        QCOMPARE(lines.size(), 2);
        for (const QByteArray& line : lines) {
            QVERIFY2(link::Message::Parse(line), line.constData());
        }
        QCOMPARE(Parsed(lines[1]).text(QStringLiteral("PlateNo")), QStringLiteral("京A\"1\\"));
        QCOMPARE(Parsed(lines[1]).text(QStringLiteral("grpName")), QStringLiteral("组\"x"));
    }

    // With both parts off, no summary is asked, so no answer is queued. The file is still created,
    // at zero bytes.
    void allOptionsOffWritesAnEmptyFileAndNoSummary() {
        ExportStation s;
        s.addCard(QStringLiteral("00000001"), QStringLiteral("京A1"), 1);
        usb::ExportOptions options;
        options.params = false;
        options.cards = false;
        s.run(options);
        QFile file(QDir(s.root).filePath(QStringLiteral("import.cmd")));
        QVERIFY(file.exists());
        QCOMPARE(file.size(), 0);
        QVERIFY(s.prompter.asked().isEmpty());
    }

    // The second run replaces the file rather than appending to it. It holds the copy_max line and
    // one card, 2 lines rather than 2 + 2.
    void secondRunLeavesOnlyTheSecondFile() {
        ExportStation s;
        s.addCard(QStringLiteral("00000001"), QStringLiteral("京A1"), 1);
        s.prompter.answer(mb::kIdOk);
        s.run({});
        QCOMPARE(ReadLines(s.root).size(), 2);
        usb::ExportOptions options;
        options.params = false;
        options.maxDays = true;
        options.fromMax = 7;
        s.prompter.answer(mb::kIdOk);
        s.run(options);
        const QList<QByteArray> lines = ReadLines(s.root);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QByteArray("{\"CMD\":\"temp_value\",\"copy_max\":7}"));
        QCOMPARE(Parsed(lines[1]).text(QStringLiteral("CMD")), QStringLiteral("AddCard"));
    }

    // The rows show the order of checks. A missing disk is reported even when no device is chosen,
    // and only the no-device refusal asks to focus the device list. The file system is compared
    // case-sensitively, so "fat32" is refused, and the text quotes the value as given.
    void checksComeInOrder_data() {
        QTest::addColumn<bool>("disk");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focus");
        QTest::newRow("no disk") << false << QString() << QStringLiteral("NTFS")
                                 << QStringLiteral("未检测到U盘！") << false;
        QTest::newRow("no terminal") << true << QString() << QStringLiteral("NTFS")
                                     << QStringLiteral("请指定需要导出哪台设备的参数！") << true;
        QTest::newRow("NTFS") << true << QStringLiteral("东门") << QStringLiteral("NTFS")
                              << QStringLiteral("U盘文件系统为：NTFS,请使用FAT32格式U盘！")
                              << false;
        QTest::newRow("exFAT") << true << QStringLiteral("东门") << QStringLiteral("EXFAT")
                               << QStringLiteral("U盘文件系统为：EXFAT,请使用FAT32格式U盘！")
                               << false;
        QTest::newRow("case counts")
            << true << QStringLiteral("东门") << QStringLiteral("fat32")
            << QStringLiteral("U盘文件系统为：fat32,请使用FAT32格式U盘！") << false;
        QTest::newRow("FAT32") << true << QStringLiteral("东门") << QStringLiteral("FAT32")
                               << QString() << false;
    }
    void checksComeInOrder() {
        QFETCH(bool, disk);
        QFETCH(QString, device);
        QFETCH(QString, fileSystem);
        QFETCH(QString, text);
        QFETCH(bool, focus);
        // An empty text in a row means no refusal is expected.
        const auto refusal = usb::CheckExport(disk, device, fileSystem);
        QCOMPARE(refusal.has_value(), !text.isEmpty());
        if (refusal) {
            QCOMPARE(refusal->text, text);
            QCOMPARE(refusal->focusDeviceList, focus);
        }
    }

    // checkExport examines the plugged volume: FAT32 passes, and unplugging `root` gives the
    // no-disk text. In the second station the device check passes, since its refusal comes before
    // the file-system check, so NTFS is the reason given.
    void sessionChecksTheDiskInUse() {
        ExportStation s;
        QVERIFY(!s.session->checkExport());
        s.volumes.unplug(s.root);
        QCOMPARE(s.session->checkExport()->text, QStringLiteral("未检测到U盘！"));
        UsbStation ntfs;
        ntfs.addTerminal(QStringLiteral("A00000000001"), QStringLiteral("一号门"));
        ntfs.volumes.plug(QStringLiteral("e"), QStringLiteral("NTFS"), 1, false);
        ntfs.session->openPage();
        QCOMPARE(ntfs.session->checkExport()->text,
                 QStringLiteral("U盘文件系统为：NTFS,请使用FAT32格式U盘！"));
    }

    // Asking for a format calls the formatter once. An empty message means nothing is shown at
    // all; a non-empty one is shown as a single error. In neither case is import.cmd written.
    void formatNotDoneWritesNothing() {
        ExportStation s;
        usb::ExportOptions options;
        options.formatDisk = true;
        DeclinedFormat cancelled;
        s.session->exportToDisk(options, cancelled);
        QCOMPARE(cancelled.calls, 1);
        QVERIFY(s.prompter.asked().isEmpty());
        DeclinedFormat noService;
        noService.message = QStringLiteral("无法格式化U盘：系统中没有磁盘管理服务（UDisks2）。");
        s.prompter.expectError();
        s.session->exportToDisk(options, noService);
        QCOMPARE(s.prompter.texts(), QStringList{noService.message});
        QVERIFY(!QFile::exists(QDir(s.root).filePath(QStringLiteral("import.cmd"))));
    }

    // With no disk service reachable the real formatter says so and formats nothing.
    void udisksWithoutServiceSaysSo() {
        // The bus address points at a socket path inside an empty temporary folder, so no service
        // can answer.
        QTemporaryDir dir;
        usb::UDisks2Formatter formatter(QStringLiteral("unix:path=") +
                                        dir.filePath(QStringLiteral("no-bus")));
        const usb::DiskFormatter::Result result = formatter.format(dir.path());
        QVERIFY(!result.done);
        QCOMPARE(result.message,
                 QStringLiteral("无法格式化U盘：系统中没有磁盘管理服务（UDisks2）。"));
        // The folder passed as the disk stays without files.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    // When the file cannot be written, the only prompt is the error, so the summary is never
    // shown.
    void writeErrorShowsTheFileSystemsText() {
        ExportStation s;
        // A folder where the file should go cannot be replaced by it.
        QVERIFY(QDir(s.root).mkpath(QStringLiteral("import.cmd/inner")));
        s.prompter.expectError();
        s.run({});
        QCOMPARE(s.prompter.asked().size(), 1);
        QVERIFY(s.prompter.asked()[0].isError);
        QVERIFY(!s.prompter.asked()[0].text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DiskExportTest)
#include "DiskExportTest.moc"
