#pragma once

#include <QString>

namespace station {

// `tripstation import-cards FILE`: the window's card import without a window, for sites that
// keep their vehicle list in a file and script it. The count of cards added goes to standard
// output (one line, the number); progress in percent and errors go to standard error. SIGINT
// and SIGTERM stop the run, keeping the cards added so far. Runs beside a running station. Gives
// the exit status: 1 on any failure or stop.
int RunImportCards(const QString& file, const QString& requestedDataDir);

}  // namespace station
