#include "app/ServeCommand.h"

#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "app/SingleInstance.h"
#include "app/UnixSignalWatcher.h"
#include "common/Clock.h"
#include "common/DataFolder.h"
#include "common/SettingsFile.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "devices/ConfigRepository.h"
#include "devices/NetDeviceList.h"
#include "link/IngestRepository.h"
#include "link/LinkService.h"
#include "link/NewCardHandler.h"
#include "link/RecordStore.h"
#include "link/StationBridge.h"

namespace station {

namespace {

void PrintLine(FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Asks on the controlling terminal without echo; empty when there is none.
QString AskPasswordOnTerminal() {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) {
        return {};
    }
    std::fputs("数据保护密码: ", tty);
    std::fflush(tty);
    termios saved{};
    const int fd = fileno(tty);
    const bool canHide = tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &hidden);
    }
    char buffer[512] = {};
    const bool read = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (canHide) {
        tcsetattr(fd, TCSAFLUSH, &saved);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    QString password = read ? QString::fromLocal8Bit(buffer) : QString();
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r'))) {
        password.chop(1);
    }
    return password;
}

// Reported cards go straight into the table: without a window nobody edits cards.
class TableCardSink final : public link::CardSink {
public:
    explicit TableCardSink(db::Database& database) : m_cards(database) {}
    bool acceptsReportedCards() const override { return true; }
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
    const QString dataFolder =
        ResolveDataFolder(requestedDataDir, QCoreApplication::applicationDirPath());
    if (dataFolder.isEmpty()) {
        PrintLine(stderr, QStringLiteral("cannot create the data folder"));
        return 1;
    }
    SingleInstance instance(dataFolder);
    if (!instance.CheckSingleInstance()) {
        PrintLine(stderr, QStringLiteral("the station already runs on %1").arg(dataFolder));
        return 1;  // this serve did not start: scripts must see it
    }

    const QString databasePath = DatabaseFilePath(dataFolder);
    QString password = qEnvironmentVariable("TRIPSTATION_DB_PASSWORD");
    std::unique_ptr<db::Database> database;
    try {
        if (!QFileInfo::exists(databasePath)) {
            db::Database::CreateFile(databasePath);
        }
        try {
            db::Database::Probe(databasePath, password);
        } catch (const db::DbError&) {
            if (!qEnvironmentVariableIsSet("TRIPSTATION_DB_PASSWORD")) {
                password = AskPasswordOnTerminal();
            }
            db::Database::Probe(databasePath, password);
        }
        database = db::Database::Open(databasePath, password, db::OpenMode::Exclusive);
        db::UpgradeStationTables(*database);
    } catch (const db::DbError& error) {
        PrintLine(stderr, error.text());
        return 1;
    }

    SystemClock clock;
    StatusLine status;
    QObject::connect(&status, &StatusLine::statusChanged, [&clock](const QString& text) {
        PrintLine(stdout, clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + text);
    });
    SettingsFile settings(SettingsFilePath(dataFolder));
    devices::ConfigRepository configs(*database);
    devices::NetDeviceList netList(clock);
    netList.refresh(configs);
    TableCardSink cards(*database);
    link::NewCardHandler newCards(cards, status);
    link::StationBridge bridge(netList);
    QObject::connect(&bridge, &link::StationBridge::newCard,
                     [&newCards](const QString& text) { newCards.HandleNewCard(text); });
    QObject::connect(&bridge, &link::StationBridge::recordNotice, [&status](const QString& text) {
        status.ShowStatus(link::RecordNoticeStatus(text, link::RecordStore::StoredCount()));
    });

    link::ServerConfig config;
    config.port = quint16(settings.value(QStringLiteral("Net/ServerPort"), 9092).toUInt());
    config.databasePath = databasePath;
    config.databasePassword = password;
    config.photoRoot = QDir(dataFolder).filePath(QStringLiteral("PIC"));
    link::LinkService service(config, bridge, status, clock);
    if (!service.StartServices()) {
        service.StopServices();
        return 1;
    }
    instance.listen(SingleInstance::Role::Headless);
    const int exitCode = QCoreApplication::exec();
    service.StopServices();
    return exitCode;
}

}  // namespace station
