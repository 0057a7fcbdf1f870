/*
 * Writes import.cmd into the disk's root folder. An earlier file is removed and a fresh one
 * opened. LineWriter then writes the terminal's settings line, the copy_max and copy_min limit
 * lines, and one line per card, each as GBK followed by CR LF. A summary text grows alongside the
 * lines as each one is written. The first failed write ends the export and returns the summary
 * built so far with the file's error text; lines already written stay in the file. CheckExport
 * runs separately, before the options dialog, and returns the first refusal that applies.
 */
#include "usb/DiskExport.h"

#include <QDir>
#include <QFile>

#include "devices/ConfigRepository.h"
#include "link/Message.h"
#include "usb/UsbRepository.h"

namespace station::usb {

namespace {

const QString kNoDisk = QStringLiteral("未检测到U盘！");

link::Message SettingsMessage(const devices::DeviceRecord& device) {
    link::Message m;
    m.set(QStringLiteral("Src"), QStringLiteral("WinApp"));
    m.set(QStringLiteral("Dst"), device.machine);
    m.set(QStringLiteral("CMD"), QStringLiteral("SetMem"));
    m.set(QStringLiteral("BrushBetween"), device.brushBetween);
    m.set(QStringLiteral("Class1"), device.morningStart);
    m.set(QStringLiteral("Class2"), device.eveningStart);
    // With showC3 off, the terminal is still sent a Class3 value: the evening start time.
    m.set(QStringLiteral("Class3"), device.showC3 ? device.nightStart : device.eveningStart);
    m.set(QStringLiteral("Addr"), device.addr);
    return m;
}

link::Message LimitMessage(const QString& key, int days) {
    link::Message m;
    m.set(QStringLiteral("CMD"), QStringLiteral("temp_value"));
    m.set(key, days);
    return m;
}

link::Message CardMessage(const ExportCard& card) {
    link::Message m;
    m.set(QStringLiteral("Src"), QStringLiteral("WinApp"));
    m.set(QStringLiteral("Dst"), QStringLiteral("everyone"));
    m.set(QStringLiteral("CMD"), QStringLiteral("AddCard"));
    // right(8) keeps the last eight characters, so "0012345678" is sent as "12345678"; an id of
    // eight characters or fewer is sent whole.
    m.set(QStringLiteral("CardID"), card.cardId.right(8));
    m.set(QStringLiteral("PlateNo"), card.plateNo);
    m.set(QStringLiteral("Used"), card.used ? 1 : 0);
    m.set(QStringLiteral("grpName"), card.groupName);
    return m;
}

QString SettingsSummary(const devices::DeviceRecord& device) {
    // The two-string arg call fills %4 and %5 in a single pass.
    QString text =
        QStringLiteral(
            "目标设备为: %1\r\n地址：%2\r\n刷卡间隔：%3 秒\r\n早班：%4 \r\n晚班：%5 \r\n")
            .arg(device.name)
            .arg(device.addr)
            .arg(device.brushBetween)
            .arg(device.morningStart, device.eveningStart);
    if (device.showC3) {
        text += QStringLiteral("夜班：%1\r\n").arg(device.nightStart);
    }
    return text;
}

// One line at a time; the first failure is kept and ends the writing.
class LineWriter {
public:
    explicit LineWriter(QFile& file) : m_file(file) {}
    bool write(const link::Message& message) {
        const QByteArray line = message.toGbk() + "\r\n";
        // A short write counts as a failure as well: write must return the full line length.
        // Otherwise fail() records the file's error text and yields false.
        return m_file.write(line) == line.size() || fail();
    }
    bool flush() { return m_file.flush() || fail(); }
    QString error() const { return m_error; }

private:
    bool fail() {
        m_error = m_file.errorString();
        return false;
    }
    QFile& m_file;
    QString m_error;
};

}  // namespace

// The checks run in order and the first that fails decides. Only a missing device text sets
// focusDeviceList.
std::optional<ExportRefusal> CheckExport(bool diskPresent, const QString& deviceText,
                                         const QString& fileSystem) {
    if (!diskPresent) {
        return ExportRefusal{kNoDisk, false};
    }
    if (deviceText.isEmpty()) {
        return ExportRefusal{QStringLiteral("请指定需要导出哪台设备的参数！"), true};
    }
    // The comparison is exact, so a file-system name such as "fat32" or "vfat" is refused.
    if (fileSystem != QLatin1String("FAT32")) {
        return ExportRefusal{QStringLiteral("U盘文件系统为：") + fileSystem +
                                 QStringLiteral(",请使用FAT32格式U盘！"),
                             false};
    }
    return std::nullopt;
}

ExportResult DiskExport::write(const QString& usbRoot, qint64 configId,
                               const ExportOptions& options) {
    ExportResult result;
    const QString path = QDir(usbRoot).filePath(QStringLiteral("import.cmd"));
    QFile old(path);
    // An existing file that cannot be removed ends the export with its error before anything is
    // written.
    if (old.exists() && !old.remove()) {
        result.error = old.errorString();
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = file.errorString();
        return result;
    }
    LineWriter out(file);
    QString summary;
    if (options.params) {
        // An unknown configId writes no settings line and leaves the summary empty, without
        // reporting an error.
        if (const auto device = m_configs.byId(configId)) {
            if (!out.write(SettingsMessage(*device))) {
                // The QFile closes when it leaves scope, so every earlier line stays on the disk.
                return {summary, out.error()};
            }
            // The summary grows only after its line has been written, so it never describes a line
            // that failed.
            summary = SettingsSummary(*device);
        }
    }
    if (options.maxDays) {
        if (!out.write(LimitMessage(QStringLiteral("copy_max"), options.fromMax))) {
            return {summary, out.error()};
        }
        summary += QStringLiteral("最大获取天数: %1\r\n").arg(options.fromMax);
    }
    if (options.minDays) {
        if (!out.write(LimitMessage(QStringLiteral("copy_min"), options.fromMin))) {
            return {summary, out.error()};
        }
        summary += QStringLiteral("最小获取天数: %1\r\n").arg(options.fromMin);
    }
    // This flush puts the settings and limit lines on the disk before the cards are read, which
    // can throw db::DbError.
    if (!out.flush()) {
        return {summary, out.error()};
    }
    if (options.cards) {
        // written counts the cards actually written: three cards give a summary line with the
        // count 3.
        int written = 0;
        for (const ExportCard& card : m_repository.exportCards()) {
            if (!out.write(CardMessage(card))) {
                return {summary, out.error()};
            }
            ++written;
        }
        summary += QStringLiteral("导出卡片: %1 张\r\n").arg(written);
    }
    if (!out.flush()) {
        return {summary, out.error()};
    }
    // close can still fail while writing out buffered data, so the file's error is checked after
    // it.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return {summary, file.errorString()};
    }
    // An empty error in the result marks success.
    result.summary = summary;
    return result;
}

}  // namespace station::usb
