/*
 * Imports a terminal's records and photos from a disk folder without a window. After the folder
 * check, ConsoleStation resolves the data folder and opens the database in shared mode. A
 * DiskImportRunner then runs usb::RunDiskImport with its own database factory and, only with
 * --cloud, a cloud store factory built from the station's settings file. The ImportContext gives
 * it the disk root, the data folder's PIC photo folder, the flags and a cancel flag that SIGINT
 * and SIGTERM set. The finished handler turns the outcome kind into output and an exit status,
 * then quits the event loop.
 */
#include "app/ImportDiskCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstdio>

#include "app/ConsoleStation.h"
#include "app/UnixSignalWatcher.h"
#include "common/DataFolder.h"
#include "common/SettingsFile.h"
#include "db/Database.h"
#include "usb/CloudPlatformStore.h"
#include "usb/DiskImport.h"
#include "usb/DiskImportRunner.h"
#include "usb/ImportBatch.h"

namespace station {

namespace {

void PrintLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Without --cloud the factory stays empty. Otherwise the platform is read from the settings once,
// here, and each call of the factory builds a fresh store whose status and upload errors go to
// standard error.
usb::CloudStoreFactory CloudStoreOf(const DiskImportRequest& request,
                                    const SettingsFile& settings) {
    if (!request.toCloud) {
        return {};
    }
    const usb::CloudPlatform platform = usb::CloudPlatform::FromSettings(settings);
    return [platform]() -> std::unique_ptr<usb::CloudStore> {
        usb::CloudPlatformStore::Callbacks callbacks;
        callbacks.status = [](const QString& info) { PrintLine(stderr, info); };
        callbacks.uploadError = [](const QString& error) { PrintLine(stderr, error); };
        return std::make_unique<usb::CloudPlatformStore>(platform, std::move(callbacks));
    };
}

}  // namespace

int RunImportDisk(const DiskImportRequest& request, const QString& requestedDataDir) {
    // Set by the signal watcher and handed to the import through context.cancel; it outlives the
    // import because RunImportDisk returns only after the event loop ends.
    std::atomic<bool> cancel = false;
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested,
                     [&cancel] { cancel = true; });

    ConsoleStation station(QStringLiteral("import-disk"), ConsoleStation::Use::Import);
    if (!QFileInfo(request.folder).isDir()) {
        return station.fail(QStringLiteral("no such folder: %1").arg(request.folder));
    }
    if (!station.resolveDataFolder(requestedDataDir) || !station.openDatabase()) {
        return 1;
    }
    // The settings are read from the data folder's settings file; here they serve only
    // CloudStoreOf.
    const SettingsFile settings(SettingsFilePath(station.dataFolder()));
    const QString databasePath = station.databasePath();
    const QString password = station.password();
    usb::DiskImportRunner runner(
        &usb::RunDiskImport,
        [databasePath, password] {
            return db::Database::Open(databasePath, password, db::OpenMode::Shared);
        },
        CloudStoreOf(request, settings));

    // The runner reports progress once a percent, so the log stays short.
    QObject::connect(&runner, &usb::DiskImportRunner::progress, [](int done, int total) {
        // Prints "done/total", e.g. "3/10"; with no known total, the count alone, e.g. "3".
        PrintLine(stderr,
                  total > 0 ? QStringLiteral("%1/%2").arg(done).arg(total) : QString::number(done));
    });
    QObject::connect(&runner, &usb::DiskImportRunner::terminalFound,
                     [](const QString& name, const QDateTime&) { PrintLine(stderr, name); });
    QObject::connect(&runner, &usb::DiskImportRunner::status,
                     [](const QString& text) { PrintLine(stderr, text); });
    int exitCode = 1;
    QObject::connect(
        &runner, &usb::DiskImportRunner::finished, [&](const usb::ImportOutcome& outcome) {
            // Finished and Silent end with status 0; Refused and Failed give 1 through fail, with
            // the "tripstation import-disk:" prefix.
            switch (outcome.kind) {
                case usb::ImportOutcome::Kind::Finished:
                    PrintLine(stdout, outcome.text);
                    exitCode = 0;
                    break;
                case usb::ImportOutcome::Kind::Silent:
                    // A photo-folder walk keeps the window silent but counts what it stored.
                    if (outcome.total > 0) {
                        // Only a Silent walk that counted something prints a summary on standard
                        // output; one with nothing to import notes it on standard error and still
                        // exits 0.
                        PrintLine(stdout, usb::ImportSummaryText(outcome, 0, outcome.skipped));
                    } else {
                        PrintLine(stderr,
                                  QStringLiteral("nothing to import in %1").arg(request.folder));
                    }
                    exitCode = 0;
                    break;
                case usb::ImportOutcome::Kind::Refused:
                case usb::ImportOutcome::Kind::Failed:
                    exitCode = station.fail(outcome.text);
                    break;
            }
            QCoreApplication::quit();
        });

    usb::ImportContext context;
    context.usbRoot = QDir(request.folder).absolutePath();
    // Photos are stored under PIC in the resolved data folder, the same data folder whose database
    // the import writes to.
    context.photoRoot = QDir(station.dataFolder()).filePath(QStringLiteral("PIC"));
    context.fromExportFile = request.fromExportFile;
    context.destination =
        request.toCloud ? usb::ImportDestination::Cloud : usb::ImportDestination::Computer;
    // The pointer stays valid for the whole run, since cancel lives on this function's stack until
    // exec returns.
    context.cancel = &cancel;
    runner.start(std::move(context));
    QCoreApplication::exec();
    // Stays 1 when the event loop ends without a finished signal.
    return exitCode;
}

}  // namespace station
