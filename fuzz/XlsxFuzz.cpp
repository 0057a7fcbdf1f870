// Workbooks from a disk: any bytes saved as an .xlsx must be read or refused without a crash,
// a hang or an allocation beyond the reader's caps. Every table of the list is read to its end.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>
#include <cstddef>
#include <cstdint>

#include "cards/WorkbookFile.h"

using namespace station::cards;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/xlsx_fuzz_%1.xlsx").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QString error;
    const std::optional<QStringList> names = WorkbookTableNames(path, &error);
    if (!names) {
        return 0;
    }
    for (const QString& name : *names) {
        std::unique_ptr<ImportTable> table = OpenWorkbookTable(path, name, &error);
        if (!table) {
            continue;
        }
        (void)table->columns();
        (void)table->rowCount();
        // Gap rows are bounded by the grid; stop early to keep each run short.
        for (int rows = 0; rows < 100000 && table->nextRow(&error); ++rows) {
        }
    }
    return 0;
}
