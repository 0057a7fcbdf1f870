/*
 * Runs the station without a window. It claims the data folder, opens the database, starts the
 * terminals' servers and then waits in the Qt event loop until a stop signal quits it. Status
 * lines are printed with a time stamp, and cards reported by terminals are added straight to the
 * card table. Every start-up failure ends the run before the event loop.
 */
#include "app/ServeCommand.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/ConsoleStation.h"
#include "app/SingleInstance.h"
#include "app/UnixSignalWatcher.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "link/IngestRepository.h"
#include "link/LinkService.h"
#include "link/NewCardHandler.h"
#include "link/StationBridge.h"

namespace station {

namespace {

// Flushes after each line so a script reading the pipe sees each status as it happens; the text is
// converted with the local 8-bit encoding.
void PrintLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Reported cards go straight into the table: without a window nobody edits cards.
class TableCardSink final : public link::CardSink {
public:
    explicit TableCardSink(db::Database& database) : m_cards(database) {}
    bool acceptsReportedCards() const override { return true; }
    // A card counts as known when the table has a plate for it.
    bool hasCard(const QString& cardId) override { return m_cards.cardPlate(cardId).has_value(); }
    bool appendReportedCard(const QString& cardId, const QString& plateNo, bool used) override {
        try {
            m_cards.addCard(cardId, plateNo, used);
            return true;
        } catch (const db::DbError&) {
            return false;
        }
    }

private:
    link::IngestRepository m_cards;
};

}  // namespace

int RunServe(const QString& requestedDataDir) {
    // Installed first, so a stop request at any moment ends the run cleanly.
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested,
                     [] { QCoreApplication::quit(); });
    ConsoleStation station(QStringLiteral("serve"), ConsoleStation::Use::Serve);
    if (!station.resolveDataFolder(requestedDataDir)) {
        return 1;
    }
    const QString dataFolder = station.dataFolder();
    SingleInstance instance(dataFolder);
    if (!instance.CheckSingleInstance()) {
        // This serve did not start: scripts must see it.
        return station.fail(QStringLiteral("the station already runs on %1").arg(dataFolder));
    }
    // The file is opened only after the folder is claimed, so a serve that finds another station
    // ends before opening it.
    if (!station.openDatabase()) {
        return 1;
    }
    db::Database& database = station.database();

    SystemClock clock;
    StatusLine status;
    QObject::connect(&status, &StatusLine::statusChanged, [&clock](const QString& text) {
        PrintLine(stdout, clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text);
    });
    SettingsFile settings(SettingsFilePath(dataFolder));
    devices::ConfigRepository configs(database);
    devices::NetDeviceList netList(clock);
    // The device list is filled from the stored configurations before the bridge is built on it.
    netList.refresh(configs);
    TableCardSink cards(database);
    link::NewCardHandler newCards(cards, status);
    link::StationBridge bridge(netList);
    QObject::connect(&bridge, &link::StationBridge::newCard,
                     [&newCards](const QString& text) { newCards.HandleNewCard(text); });
    QObject::connect(&bridge, &link::StationBridge::recordNotice,
                     [&status](const QString& text) { link::ShowRecordNotice(status, text); });

    const link::ServerConfig serverConfig =
        link::StationServerConfig(settings, dataFolder, station.databasePath(), station.password());
    link::LinkService service(serverConfig, bridge, status, clock);
    if (!service.StartServices()) {
        // The status line said why; scripts read failures on standard error.
        const QString reason = status.text();
        // The reason is read first; the partly started services are then stopped before the run
        // ends.
        service.StopServices();
        return station.fail(QStringLiteral("%1 (port %2)").arg(reason).arg(serverConfig.port));
    }
    // Only from here does a later start find this station, and it is told this one has no window.
    instance.listen(SingleInstance::Role::Headless);
    const int exitCode = QCoreApplication::exec();
    // The watcher's quit ends the event loop; the services stop before the locals of this function
    // are destroyed.
    service.StopServices();
    return exitCode;
}

}  // namespace station
