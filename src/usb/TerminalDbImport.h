#pragma once

#include "usb/DiskImport.h"

namespace station::usb {

// Imports the swipe records of the terminal database Brumo.db in the disk root that are newer
// than the terminal's last-read time: into `database` through the record store, or to the cloud
// store, with their photos copied into the local store. No file: Silent. A terminal that Config
// lacks: Refused with the message naming it. Cancel, an engine error or a cloud error: Failed,
// with what was stored before kept (and the last-read time in step with it).
ImportOutcome ImportFromTerminalDb(db::Database& database, const ImportContext& context);

}  // namespace station::usb
