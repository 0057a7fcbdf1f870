#pragma once

#include <QString>

namespace station {

// `tripstation serve`: the terminals' servers and the record store without a window. Status
// lines go to standard output with a time stamp; SIGINT and SIGTERM stop it cleanly. Gives the
// process's exit status.
int RunServe(const QString& requestedDataDir);

}  // namespace station
