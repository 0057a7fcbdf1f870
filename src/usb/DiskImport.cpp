/*
 * Picks the source of one import: the export file when fromExportFile is set, otherwise the
 * terminal database.
 */
#include "usb/DiskImport.h"

#include "usb/ExportFileImport.h"
#include "usb/TerminalDbImport.h"

namespace station::usb {

ImportOutcome RunDiskImport(db::Database& database, const ImportContext& context) {
    if (context.fromExportFile) {
        return ImportFromExportFile(database, context);
    }
    return ImportFromTerminalDb(database, context);
}

}  // namespace station::usb
