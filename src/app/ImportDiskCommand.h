#pragma once

#include <QString>

namespace station {

// What `tripstation import-disk` was asked to import.
struct DiskImportRequest {
    QString folder;               // a mounted disk, or a copy of one
    bool fromExportFile = false;  // Export.cmd, or the photo folders when it is missing
    bool toCloud = false;         // records of the terminal database go to the cloud platform
};

// `tripstation import-disk`: the window's disk import without a window, for sites that script
// it. Progress goes to standard error, the summary to standard output; SIGINT and SIGTERM stop
// the run as the stop question does. Runs beside a running station. Gives the exit status: 1 on
// any failure or refusal.
int RunImportDisk(const DiskImportRequest& request, const QString& requestedDataDir);

}  // namespace station
