/*
 * Adds vehicle cards from one file without a window. The file is checked first, then
 * ConsoleStation finds the data folder and opens the database in shared mode, which also settles
 * the password. A CardImportRunner then runs cards::ImportCards with its own factory that opens a
 * further shared connection using that path and password. Progress percents and errors go to
 * standard error, the count of cards added to standard output; the finished handler sets the exit
 * status and quits the event loop that RunImportCards waits in.
 */
#include "app/ImportCardsCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

#include "app/ConsoleStation.h"
#include "app/UnixSignalWatcher.h"
#include "cards/CardImport.h"
#include "cards/CardImportRunner.h"
#include "db/Database.h"

namespace station {

namespace {

void PrintLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

// The file is checked before the data folder and database, so a wrong path fails without touching
// them.
int RunImportCards(const QString& file, const QString& requestedDataDir) {
    UnixSignalWatcher signalWatcher;
    ConsoleStation station(QStringLiteral("import-cards"), ConsoleStation::Use::Import);
    if (!QFileInfo(file).isFile()) {
        return station.fail(QStringLiteral("no such file: %1").arg(file));
    }
    if (!station.resolveDataFolder(requestedDataDir) || !station.openDatabase()) {
        return 1;
    }
    const QString databasePath = station.databasePath();
    const QString password = station.password();
    // The runner gets a factory rather than station.database(): each call opens its own shared
    // connection, using the password openDatabase ended with, which may have been typed at the
    // terminal.
    cards::CardImportRunner runner(&cards::ImportCards, [databasePath, password] {
        return db::Database::Open(databasePath, password, db::OpenMode::Shared);
    });
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &runner,
                     &cards::CardImportRunner::cancel);

    // A percent at most once: the runner reports up to a thousand steps.
    QObject::connect(&runner, &cards::CardImportRunner::progress,
                     [shown = -1](qint64 done, qint64 total) mutable {
                         // A total of zero or less would make the percent a division by zero, so
                         // such a step prints nothing.
                         if (total <= 0) {
                             return;
                         }
                         // For example, 37 of 1000 steps give 3; shown starts at -1, so the first
                         // step always prints, as 0% here, and later steps print only when the
                         // whole percent changes.
                         const int percent = int(done * 100 / total);
                         if (percent != shown) {
                             shown = percent;
                             PrintLine(stderr, QStringLiteral("%1%").arg(percent));
                         }
                     });
    // Stays 1 unless the finished handler sets it, so an event loop that ends without a finished
    // signal fails.
    int exitCode = 1;
    QObject::connect(
        &runner, &cards::CardImportRunner::finished,
        [&](const cards::CardImportOutcome& outcome, bool) {
            if (outcome.terminalsAdded > 0) {
                PrintLine(stderr,
                          QStringLiteral("terminals added: %1").arg(outcome.terminalsAdded));
            }
            if (outcome.skippedLines > 0) {
                PrintLine(stderr, QStringLiteral("lines skipped (not a JSON object): %1")
                                      .arg(outcome.skippedLines));
            }
            // A stop ends with the import's own text; a run that ended just as it was asked to
            // stop did all its work.
            if (!outcome.error.isEmpty()) {
                if (outcome.added > 0) {
                    PrintLine(stderr, QStringLiteral("cards added before: %1").arg(outcome.added));
                }
                // fail prints the error with the "tripstation import-cards:" prefix and gives 1.
                exitCode = station.fail(outcome.error);
            } else {
                PrintLine(stdout, QString::number(outcome.added));
                exitCode = 0;
            }
            QCoreApplication::quit();
        });
    runner.start(QFileInfo(file).absoluteFilePath());
    // Returns once the finished handler calls quit; SIGINT or SIGTERM cancel the runner, which
    // still ends through finished.
    QCoreApplication::exec();
    return exitCode;
}

}  // namespace station
