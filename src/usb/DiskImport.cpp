#include "usb/DiskImport.h"

#include <QDir>

#include "usb/TerminalDbImport.h"

namespace station::usb {

ImportOutcome RunDiskImport(db::Database& database, const ImportContext& context) {
    if (context.fromExportFile) {
        // The export-file import joins here once it is built; until then the choice finds
        // nothing to read.
        ImportOutcome outcome;
        outcome.kind = ImportOutcome::Kind::Refused;
        outcome.text =
            QStringLiteral("文件不存在！") +
            QDir::toNativeSeparators(QDir(context.usbRoot).filePath(QStringLiteral("Export.cmd")));
        return outcome;
    }
    return ImportFromTerminalDb(database, context);
}

}  // namespace station::usb
