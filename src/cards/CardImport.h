#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace station::db {
class Database;
}

namespace station::cards {

// The kind of card file, chosen by its extension alone, compared without letter case.
enum class CardFileKind {
    CommandFile,       // ".cmd": GBK lines of JSON, "SetMem" and "AddCard"
    TerminalDatabase,  // ".db": a terminal's SQLite file, table CardInfo
    AccessDatabase,    // ".mdb": table Employee of another card system
    Workbook,          // ".xls" and ".xlsx"
    Other,             // imports nothing
};
CardFileKind CardFileKindOf(const QString& path);

struct CardImportOutcome {
    int added = 0;           // cards added; terminals added from "SetMem" lines are not counted
    int terminalsAdded = 0;  // Config rows added from "SetMem" lines
    int skippedLines = 0;    // command-file lines that were not a JSON object
    QStringList tableNames;  // a workbook's table list, for the card page's search box
    QString error;           // empty when the import ran to its end; cards added before stay
};

// What one import may call back, on the thread that runs it.
struct CardImportContext {
    // Set from any thread to end the import at its next card (cards added so far stay).
    const std::atomic<bool>* cancel = nullptr;
    // Now and then: work done and the whole (bytes of a command file, rows otherwise; 0 while
    // unknown).
    std::function<void(qint64 done, qint64 total)> progress;
};

// Fills CardInfo, and Config from a command file's "SetMem" lines, from one file. Only card
// numbers not yet stored are added; a stored card is left untouched. `database` is a connection
// of the calling thread; the sources are only read.
CardImportOutcome ImportCards(db::Database& database, const QString& path,
                              const CardImportContext& context = {});

}  // namespace station::cards
