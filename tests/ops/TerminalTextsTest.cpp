// The messages and reports of the operator commands to a terminal, as texts.
#include <QTest>

#include "link/Message.h"
#include "ops/TerminalTexts.h"

using namespace station;
using namespace station::ops;

namespace {

link::Message Parse(const QString& json) {
    return *link::Message::ParseText(json);
}

}  // namespace

class TerminalTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row feeds one run of settingsMessage() through QFETCH. The rows differ only in showC3:
    // with it false, Class3 repeats Class2 ("18:00") instead of the "02:00" that is passed in.
    void settingsMessage_data() {
        QTest::addColumn<bool>("showC3");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no night shift: Class3 carries Class2")
            << false
            << R"({"Src":"MLX","Dst":"A00000000001","CMD":"SetMem","Addr":3,"BrushBetween":45,"Class1":"06:00","Class2":"18:00","Class3":"18:00","DisAddCard":0})";
        QTest::newRow("night shift")
            << true
            << R"({"Src":"MLX","Dst":"A00000000001","CMD":"SetMem","Addr":3,"BrushBetween":45,"Class1":"06:00","Class2":"18:00","Class3":"02:00","DisAddCard":0})";
    }
    // Whole texts are compared, so the key order counts as well as the fields, from "Src":"MLX"
    // first to "DisAddCard":0 last.
    void settingsMessage() {
        QFETCH(bool, showC3);
        QFETCH(QString, expected);
        const link::Message message =
            SettingsMessage(QStringLiteral("A00000000001"), 3, 45, QStringLiteral("06:00"),
                            QStringLiteral("18:00"), QStringLiteral("02:00"), showC3);
        QCOMPARE(message.toText(), expected);
    }

    // The plate number holds a double quote, which must come out escaped as \" inside the JSON.
    // The bool used becomes "Used":1 or "Used":0.
    void cardMessage_data() {
        QTest::addColumn<bool>("used");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enabled")
            << true
            << QStringLiteral(
                   "{\"Src\":\"MLX\",\"Dst\":\"A00000000001\",\"CMD\":\"AddCard\",\"CardID\":"
                   "\"12345678\",\"PlateNo\":\"京A\\\"1\",\"Used\":1,\"grpName\":\"一队\"}");
        QTest::newRow("disabled")
            << false
            << QStringLiteral(
                   "{\"Src\":\"MLX\",\"Dst\":\"A00000000001\",\"CMD\":\"AddCard\",\"CardID\":"
                   "\"12345678\",\"PlateNo\":\"京A\\\"1\",\"Used\":0,\"grpName\":\"一队\"}");
    }
    void cardMessage() {
        QFETCH(bool, used);
        QFETCH(QString, expected);
        QCOMPARE(CardMessage(QStringLiteral("A00000000001"), QStringLiteral("12345678"),
                             QStringLiteral("京A\"1"), used, QStringLiteral("一队"))
                     .toText(),
                 expected);
    }

    // SettingsRequest is compared as exact text. StateRequest is compared after parsing both
    // sides, so only its keys and values count, not their order.
    void requests() {
        QCOMPARE(SettingsRequest().toText(), QStringLiteral(R"({"Src":"MLX","CMD":"GetInfo"})"));
        // The state request already carries every field the state report reads, with 0 or empty
        // values; stateReport() relies on these defaults.
        QCOMPARE(
            Parse(StateRequest().toText()),
            Parse(QStringLiteral(
                R"({"Src":"MLX","CMD":"GetInfo","RecLeft":0,"TFCard":"","UDisk":"","eth0":"","eth1":"","eth2":"","cam1":"","cam2":"","LED":"","Reader":"","datetime":""})")));
        // Here the date and time come out as "yyyy-MM-dd HH:mm:ss".
        QCOMPARE(ClockMessage(QDateTime(QDate(2024, 3, 31), QTime(8, 15, 40))).toText(),
                 QStringLiteral(
                     R"({"Src":"MLX","CMD":"SetDateTime","datetime":"2024-03-31 08:15:40"})"));
        // At exactly midnight the date stands alone.
        QCOMPARE(ClockMessage(QDateTime(QDate(2024, 4, 1), QTime(0, 0)))
                     .text(QStringLiteral("datetime")),
                 QStringLiteral("2024-04-01"));
    }

    // RereadText returns a string, not a Message. Both times are cut to minutes: 08:15:40 becomes
    // "202403310815" and 23:59:59 becomes "202404012359", dropping the seconds.
    void rereadText() {
        QCOMPARE(
            RereadText(QStringLiteral("A00000000001"),
                       QDateTime(QDate(2024, 3, 31), QTime(8, 15, 40)),
                       QDateTime(QDate(2024, 4, 1), QTime(23, 59, 59))),
            QStringLiteral(
                R"({"Src":"MLX","Dst":"A00000000001","CMD":"ReRead","StartTime":"202403310815","EndTime":"202404012359","sign":0})"));
    }

    // Report lines end in CR LF, except the last line "传送参数成功！", which has none. The 夜班 line
    // appears only when showC3 is true.
    void sentSettingsReport_data() {
        QTest::addColumn<bool>("showC3");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no night shift")
            << false
            << QStringLiteral(
                   "地址：　　3\r\n早班：　　06:00\r\n晚班：　　18:00\r\n"
                   "刷卡间隔：45\r\n传送参数成功！");
        QTest::newRow("night shift") << true
                                     << QStringLiteral(
                                            "地址：　　3\r\n早班：　　06:00\r\n晚班：　　18:00\r\n"
                                            "夜班：　　02:00\r\n刷卡间隔：45\r\n传送参数成功！");
    }
    // The report is built from the answered message's fields. The answer always carries Class3
    // "02:00", so only the flag decides the night line.
    void sentSettingsReport() {
        QFETCH(bool, showC3);
        QFETCH(QString, expected);
        const link::Message answered = Parse(QStringLiteral(
            R"({"Addr":3,"Class1":"06:00","Class2":"18:00","Class3":"02:00","BrushBetween":45,"Result":"OK"})"));
        QCOMPARE(SentSettingsReport(answered, showC3), expected);
    }

    // Unlike SentSettingsReport with its flag, SettingsReport decides from the message alone: a
    // Class3 equal to Class2 leaves the night line out.
    void settingsReport_data() {
        QTest::addColumn<QString>("class3");
        QTest::addColumn<QString>("nightLine");
        QTest::newRow("equal to Class2: no night shift") << "18:00" << QString();
        QTest::newRow("night shift") << "02:00" << QStringLiteral("夜班：　　02:00\r\n");
    }
    void settingsReport() {
        QFETCH(QString, class3);
        QFETCH(QString, nightLine);
        // Addr is the string "7" here but the number 3 in sentSettingsReport(), so both forms must
        // print. This report ends with CR LF after its last line.
        link::Message answered = Parse(QStringLiteral(
            R"({"Addr":"7","Class1":"06:00","Class2":"18:00","BrushBetween":60,"AppVer":"V2.3","CardCount":12})"));
        // set() replaces Class3 with the row's value before the report is built.
        answered.set(QStringLiteral("Class3"), class3);
        QCOMPARE(SettingsReport(answered),
                 QStringLiteral("地址：　　7\r\n早班：　　06:00\r\n晚班：　　18:00\r\n") +
                     nightLine +
                     QStringLiteral("刷卡间隔：60\r\n版本：　　V2.3\r\n卡片数：　12\r\n"));
    }

    void stateReport() {
        // The report starts from StateRequest so that every key has its default. merge() then
        // overlays the terminal's answer.
        link::Message answered = StateRequest();
        answered.merge(Parse(QStringLiteral(
            R"({"AppVer":"V2.3","datetime":"2024-03-31 08:15:40","CardCount":12,"UDisk":"未插入","eth0":"192.168.1.20","eth1":"未连接","eth2":"4G","cam1":"在线","cam2":"无","LED":"正常","Reader":"正常"})")));
        // Without RecLeft the request's 0 shows; without TFCard its empty value.
        QCOMPARE(
            StateReport(answered),
            QStringLiteral("软件版本：V2.3\r\n设备时间：2024-03-31 08:15:40\r\n卡片数量：12\r\n"
                           "上传排队：0\r\nTF卡信息：\r\n U盘信息：未插入\r\n４Ｇ通讯：4G\r\n"
                           "右侧网口：192.168.1.20\r\n左侧网口：未连接\r\n抓拍相机：在线\r\n"
                           "附加相机：无\r\n　显示屏：正常\r\n　读卡器：正常"));
    }

    // The port falls back to 9092 when it is missing, not a number, or 70000 (above 65535), and
    // such rows still count as valid. Validity depends only on the address: exactly four decimal
    // parts from 0 to 255, with no leading zero, blank, sign or trailing line end. The address
    // comes back as typed, even when invalid.
    void addressInput_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("valid");
        QTest::newRow("with port") << "192.168.1.20:9100"
                                   << "192.168.1.20" << 9100 << true;
        QTest::newRow("without port") << "192.168.1.20"
                                      << "192.168.1.20" << 9092 << true;
        QTest::newRow("port not a number") << "192.168.1.20:abc"
                                           << "192.168.1.20" << 9092 << true;
        QTest::newRow("port out of range") << "192.168.1.20:70000"
                                           << "192.168.1.20" << 9092 << true;
        QTest::newRow("edges") << "0.0.0.0:1"
                               << "0.0.0.0" << 1 << true;
        QTest::newRow("255") << "255.255.255.255"
                             << "255.255.255.255" << 9092 << true;
        QTest::newRow("part over 255") << "192.168.1.300"
                                       << "192.168.1.300" << 9092 << false;
        QTest::newRow("three parts") << "192.168.1"
                                     << "192.168.1" << 9092 << false;
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "1.2.3.4.5" << 9092 << false;
        QTest::newRow("leading zero") << "192.168.01.2"
                                      << "192.168.01.2" << 9092 << false;
        QTest::newRow("blank") << " 192.168.1.2"
                               << " 192.168.1.2" << 9092 << false;
        QTest::newRow("empty") << ""
                               << "" << 9092 << false;
        QTest::newRow("letters") << "a.b.c.d"
                                 << "a.b.c.d" << 9092 << false;
        QTest::newRow("sign") << "+1.2.3.4"
                              << "+1.2.3.4" << 9092 << false;
        // The address may end up in a terminal's shell command: a line end never passes.
        QTest::newRow("line end") << "1.2.3.4\n"
                                  << "1.2.3.4\n"
                                  << 9092 << false;
    }
    // All three fields are checked for each row, so an invalid row must still report its raw
    // address and the default port.
    void addressInput() {
        QFETCH(QString, input);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, valid);
        const AddressInput parsed = ParseAddressInput(input);
        QCOMPARE(parsed.address, address);
        QCOMPARE(parsed.port, port);
        QCOMPARE(parsed.valid, valid);
    }

    // The start lies one month back, clamped to the end of a shorter month, as
    // QDate::addMonths(-1) would do. So 31 March 2024 gives 29 February (a leap year) and 31 March
    // 2023 gives 28 February. 15 January crosses back into December of the previous year.
    void defaultRereadRange_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        QTest::newRow("end of March, leap year") << QDate(2024, 3, 31) << QDate(2024, 2, 29);
        QTest::newRow("end of March") << QDate(2023, 3, 31) << QDate(2023, 2, 28);
        QTest::newRow("end of May") << QDate(2024, 5, 31) << QDate(2024, 4, 30);
        QTest::newRow("January") << QDate(2024, 1, 15) << QDate(2023, 12, 15);
    }
    // The range runs from midnight of the start day to 23:59:59 of today, so all of today is
    // included.
    void defaultRereadRange() {
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        const TimeRange range = DefaultRereadRange(today);
        QCOMPARE(range.start, QDateTime(start, QTime(0, 0, 0)));
        QCOMPARE(range.end, QDateTime(today, QTime(23, 59, 59)));
    }
};

// QTEST_GUILESS_MAIN needs no widget application, because only texts and messages are built here.
QTEST_GUILESS_MAIN(TerminalTextsTest)
#include "TerminalTextsTest.moc"
