#pragma once

#include <QString>
#include <optional>

namespace station::devices {
class ConfigRepository;
}

namespace station::usb {

class UsbRepository;

// The choices of the export options dialog.
struct ExportOptions {
    bool formatDisk = false;  // "格式化U盘"
    bool params = true;       // "导出参数"
    bool cards = true;        // "导出车辆档案"
    bool maxDays = false;     // "最大获取天数："
    int fromMax = 15;
    bool minDays = false;  // "最小获取天数："
    int fromMin = 1;
};

// Why an export cannot start, checked before the options dialog; focusDeviceList asks the page
// to put the focus on the device list.
struct ExportRefusal {
    QString text;
    bool focusDeviceList = false;
};

// The checks, in order: a disk, a chosen terminal (the device list's text), a FAT32 disk.
std::optional<ExportRefusal> CheckExport(bool diskPresent, const QString& deviceText,
                                         const QString& fileSystem);

struct ExportResult {
    QString summary;  // shown when not empty
    QString error;    // the file system's error text; lines before it stay written
};

// Writes import.cmd into a disk's root folder: the terminal's settings, the copy limits and the
// cards, as the options say; GBK, one JSON object and CR LF a line. An earlier file is replaced.
class DiskExport {
public:
    DiskExport(devices::ConfigRepository& configs, UsbRepository& repository)
        : m_configs(configs), m_repository(repository) {}

    // Throws db::DbError when a table cannot be read.
    ExportResult write(const QString& usbRoot, qint64 configId, const ExportOptions& options);

private:
    devices::ConfigRepository& m_configs;
    UsbRepository& m_repository;
};

}  // namespace station::usb
