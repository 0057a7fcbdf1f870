#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

namespace station::db {
class Database;
}

namespace station::usb {

class CloudStore;

// Where the records of a terminal database go.
enum class ImportDestination { Computer, Cloud };  // "电脑硬盘", "云平台"

// The choices of one import and what it may call back. The run owns none of it. Callbacks are
// called on the thread that runs the import; a window connects them through queued calls.
struct ImportContext {
    QString usbRoot;              // mount point of the disk, or a folder that is a copy of one
    QString photoRoot;            // the data folder's PIC
    bool fromExportFile = false;  // "从Export文件读取"
    ImportDestination destination = ImportDestination::Computer;
    CloudStore* cloud = nullptr;  // used with ImportDestination::Cloud
    // Set from any thread to stop the run at its next test ("数据导入被用户取消！").
    const std::atomic<bool>* cancel = nullptr;
    // After each record or photo: handled so far, and the whole count (0 while unknown).
    std::function<void(int done, int total)> progress;
    // The Config name of the terminal the disk names, and its last-read time (the page selects
    // the name and sets the pickers).
    std::function<void(const QString& name, const QDateTime& lastRead)> terminalFound;
    // The terminal's last-read time moved (committed) to this value.
    std::function<void(const QDateTime& lastRead)> lastReadMoved;
    // A status-line text (a cloud record's "Info", ...).
    std::function<void(const QString& text)> status;
};

struct ImportOutcome {
    enum class Kind {
        Finished,  // text: the summary "处理完成，共计导入 …" (status line, then a box)
        Silent,    // nothing to read and nothing to say (no Brumo.db; a finished photo walk)
        Refused,   // text: the message to show (unknown terminal, missing/empty file)
        Failed,    // text: the error box text (engine, cloud, "数据导入被用户取消！")
    };
    Kind kind = Kind::Silent;
    QString text;
    int imported = 0;
    int total = 0;
    int photos = 0;
    int duplicates = 0;
    int skipped = 0;  // lines that were no JSON object / paths refused
};

// Runs one import of the disk at context.usbRoot into `database` (a connection of the calling
// thread): the terminal database, or with fromExportFile the export file, else the photo folders.
ImportOutcome RunDiskImport(db::Database& database, const ImportContext& context);

}  // namespace station::usb
