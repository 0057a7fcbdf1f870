#pragma once

#include "usb/DiskImport.h"

namespace station::usb {

// Imports the export command file Export.cmd in the disk root, or the photo folders below DCIM
// when the disk has no such file.
ImportOutcome ImportFromExportFile(db::Database& database, const ImportContext& context);

}  // namespace station::usb
