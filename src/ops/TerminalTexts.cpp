/*
 * Builds the messages the station sends a terminal and the report texts shown from its answers,
 * plus parsing of a typed address and the default re-read range. Messages start from a Src of MLX
 * and a CMD, with Dst added when one terminal is addressed; a report reads the answered keys and
 * joins label lines with CR LF.
 */
#include "ops/TerminalTexts.h"

#include <QRegularExpression>
#include <QStringList>

#include "common/TextHelpers.h"
#include "link/Message.h"

namespace station::ops {

namespace {

constexpr int kDefaultPort = 9092;
const QString kCrLf = QStringLiteral("\r\n");

link::Message Command(const QString& command) {
    link::Message message;
    message.set(QStringLiteral("Src"), QStringLiteral("MLX"));
    message.set(QStringLiteral("CMD"), command);
    return message;
}

link::Message AddressedCommand(const QString& machine, const QString& command) {
    link::Message message;
    message.set(QStringLiteral("Src"), QStringLiteral("MLX"));
    message.set(QStringLiteral("Dst"), machine);
    message.set(QStringLiteral("CMD"), command);
    return message;
}

}  // namespace

// Built key by key in the order of the written form, so that a value is always escaped.
link::Message SettingsMessage(const QString& machine, int addr, int brushBetween,
                              const QString& class1, const QString& class2, const QString& class3,
                              bool showC3) {
    // Without a third shift Class3 repeats Class2; SettingsReport relies on that, showing a night
    // line only when the two differ.
    link::Message message = AddressedCommand(machine, QStringLiteral("SetMem"));
    message.set(QStringLiteral("Addr"), addr);
    message.set(QStringLiteral("BrushBetween"), brushBetween);
    message.set(QStringLiteral("Class1"), class1);
    message.set(QStringLiteral("Class2"), class2);
    message.set(QStringLiteral("Class3"), showC3 ? class3 : class2);
    message.set(QStringLiteral("DisAddCard"), 0);
    return message;
}

link::Message CardMessage(const QString& machine, const QString& cardId, const QString& plateNo,
                          bool used, const QString& groupName) {
    link::Message message = AddressedCommand(machine, QStringLiteral("AddCard"));
    message.set(QStringLiteral("CardID"), cardId);
    message.set(QStringLiteral("PlateNo"), plateNo);
    message.set(QStringLiteral("Used"), used ? 1 : 0);
    message.set(QStringLiteral("grpName"), groupName);
    return message;
}

link::Message SettingsRequest() {
    return Command(QStringLiteral("GetInfo"));
}

link::Message StateRequest() {
    // Same GetInfo command as SettingsRequest; the extra keys, set to 0 or empty, name the values
    // StateReport then reads from the answer.
    link::Message message = Command(QStringLiteral("GetInfo"));
    message.set(QStringLiteral("RecLeft"), 0);
    for (const char* key :
         {"TFCard", "UDisk", "eth0", "eth1", "eth2", "cam1", "cam2", "LED", "Reader", "datetime"}) {
        message.set(QString::fromLatin1(key), QString());
    }
    return message;
}

link::Message ClockMessage(const QDateTime& now) {
    link::Message message = Command(QStringLiteral("SetDateTime"));
    message.set(QStringLiteral("datetime"), DateTimeText(now));
    return message;
}

// Written as raw JSON text rather than a Message; times are minute precision, twelve digits of
// year, month, day, hour and minute, and sign is always 0.
QString RereadText(const QString& machine, const QDateTime& start, const QDateTime& end) {
    const QString format = QStringLiteral("yyyyMMddHHmm");
    return QStringLiteral(
               R"({"Src":"MLX","Dst":"%1","CMD":"ReRead","StartTime":"%2","EndTime":"%3","sign":0})")
        .arg(machine, start.toString(format), end.toString(format));
}

QString SentSettingsReport(const link::Message& answered, bool showC3) {
    QString report;
    report += QStringLiteral("地址：　　") + answered.text(QStringLiteral("Addr")) + kCrLf;
    report += QStringLiteral("早班：　　") + answered.text(QStringLiteral("Class1")) + kCrLf;
    report += QStringLiteral("晚班：　　") + answered.text(QStringLiteral("Class2")) + kCrLf;
    // The night line follows showC3 here, since the answered Class3 may just repeat Class2.
    if (showC3) {
        report += QStringLiteral("夜班：　　") + answered.text(QStringLiteral("Class3")) + kCrLf;
    }
    report += QStringLiteral("刷卡间隔：") + answered.text(QStringLiteral("BrushBetween")) + kCrLf;
    report += QStringLiteral("传送参数成功！");
    return report;
}

QString SettingsReport(const link::Message& answered) {
    const QString class2 = answered.text(QStringLiteral("Class2"));
    const QString class3 = answered.text(QStringLiteral("Class3"));
    QString report;
    report += QStringLiteral("地址：　　") + answered.text(QStringLiteral("Addr")) + kCrLf;
    report += QStringLiteral("早班：　　") + answered.text(QStringLiteral("Class1")) + kCrLf;
    report += QStringLiteral("晚班：　　") + class2 + kCrLf;
    // Equal shifts mean no third shift was set, as SettingsMessage sends Class2 as Class3 then.
    if (class2 != class3) {
        report += QStringLiteral("夜班：　　") + class3 + kCrLf;
    }
    report += QStringLiteral("刷卡间隔：") + answered.text(QStringLiteral("BrushBetween")) + kCrLf;
    report += QStringLiteral("版本：　　") + answered.text(QStringLiteral("AppVer")) + kCrLf;
    report += QStringLiteral("卡片数：　") + answered.text(QStringLiteral("CardCount")) + kCrLf;
    return report;
}

QString StateReport(const link::Message& answered) {
    // The table's order is the order of the report's lines, one per key.
    static const struct {
        const char16_t* label;
        const char* key;
    } kLines[] = {
        {u"软件版本：", "AppVer"},  {u"设备时间：", "datetime"}, {u"卡片数量：", "CardCount"},
        {u"上传排队：", "RecLeft"}, {u"TF卡信息：", "TFCard"},   {u" U盘信息：", "UDisk"},
        {u"４Ｇ通讯：", "eth2"},    {u"右侧网口：", "eth0"},     {u"左侧网口：", "eth1"},
        {u"抓拍相机：", "cam1"},    {u"附加相机：", "cam2"},     {u"　显示屏：", "LED"},
        {u"　读卡器：", "Reader"},
    };
    QStringList lines;
    for (const auto& line : kLines) {
        lines << QString::fromUtf16(line.label) + answered.text(QString::fromLatin1(line.key));
    }
    // Unlike the other reports, this one has no line end after its last line.
    return lines.join(kCrLf);
}

// Each of four octets is 0 to 255 without a leading zero, so an octet such as 256 or 01 fails, as
// do fewer or more than four.
bool IsDottedIPv4(const QString& text) {
    // \z, not $: "$" also matches before a final line end.
    static const QRegularExpression kDotted(QStringLiteral(
        R"(^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}\z)"));
    return kDotted.match(text).hasMatch();
}

AddressInput ParseAddressInput(const QString& input) {
    AddressInput result;
    result.address = FieldAt(input, 0, QLatin1Char(':'));
    bool number = false;
    // The port is the second ':' field; a non-number, 0, anything above 65535 or an empty field
    // falls back to kDefaultPort, so the port never makes input invalid.
    const int port = FieldAt(input, 1, QLatin1Char(':')).toInt(&number);
    result.port = number && port >= 1 && port <= 65535 ? port : kDefaultPort;
    // Validity rests on the address part alone.
    result.valid = IsDottedIPv4(result.address);
    return result;
}

TimeRange DefaultRereadRange(const QDate& today) {
    // From midnight one month back to the last second of today; addMonths moves a day missing in
    // the earlier month to its last day, so the 31st goes to the 30th when the month before has 30
    // days.
    return {QDateTime(today.addMonths(-1), QTime(0, 0, 0)), QDateTime(today, QTime(23, 59, 59))};
}

}  // namespace station::ops
