// Ingest rate of the station's servers, fed over TCP by 50 simulated terminals, against a raw
// SQLite baseline inserting the same kind of rows one transaction per row (WAL, synchronous
// FULL), all measured in this run. Then the same ingest over a table that already holds
// 1,000,000 records: the duplicate test must not scan the table. --quick: 10 terminals x 20
// records over 20,000 records.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchRows.h"
#include "common/Clock.h"
#include "common/StatusLine.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "devices/NetDeviceList.h"
#include "link/LinkService.h"
#include "link/StationBridge.h"

using namespace station;

namespace {

// Sizes for the full run. When --quick is given, main lowers all four before any helper reads
// them, so every measurement in one run uses the same set.
int gTerminals = 50;
int gRecordsPerTerminal = 100;
int gBaselineRows = 2000;
int gPrefillRows = 1000000;

// Listening on port 0 makes the system pick an unused loopback port, which serverPort then
// reports. The probe socket is destroyed on return, so the port is released for the link service
// to bind.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// UpgradeStationTables runs through an exclusive open, so the IoData table exists before any rows
// go in. The handle goes out of scope on return, before the caller opens the same file another
// way.
QString NewStationFile(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    db::UpgradeStationTables(*database);
    return path;
}

// Rows per second of plain inserts, each in its own transaction.
double BaselineRate(const QString& path) {
    // The baseline goes through the SQLite C API directly, so none of the station's layers are in
    // its figure. Error codes are not checked here.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // With WAL and synchronous FULL, every COMMIT in the loop below waits for the WAL to be
    // synced. The loop therefore measures the cost of one durable transaction per row.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    // The statement is prepared once and bound again for each row. Only CardID and IoDate change
    // from row to row; every other column is a literal.
    sqlite3_prepare_v2(db,
                       "INSERT INTO IoData (CardID, PlateNo, IoDate, IoState, Addr, AddrName, "
                       "Machine, img1) VALUES (?, 'P', ?, '第1次刷卡', 0, 'M', 'M', 'a.jpg')",
                       -1, &insert, nullptr);
    QElapsedTimer timer;
    timer.start();
    // Each row gets its own BEGIN and COMMIT. For example, i = 3 inserts CardID "3" with IoDate
    // "2024-01-01 00:00:03".
    for (int i = 0; i < gBaselineRows; ++i) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const QByteArray card = QByteArray::number(i);
        const QByteArray time = QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                    .addSecs(i)
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    .toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text. This matters because card and time are
        // destroyed at the end of each pass.
        sqlite3_bind_text(insert, 1, card.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // reset makes the statement ready to step again. The next pass rebinds both parameters.
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The timer is read before finalize and close, so teardown is not counted. For example, 2,000
    // rows in 0.5 s gives 4,000 rows/s.
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return gBaselineRows / seconds;
}

void Prefill(const QString& path, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO IoData (ID, CardID, PlateNo, IoDate, Addr, Machine) "
                       "VALUES (?, ?, 'P', ?, 0, 'OLD000000000')",
                       -1, &insert, nullptr);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        const QByteArray card = QByteArray::number(i % 5000);
        const QByteArray time =
            start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        sqlite3_bind_int64(insert, 1, i + 1);
        sqlite3_bind_text(insert, 2, card.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Records per second the station stored, as the simulated terminals saw it.
double StationRate(const QString& path, const QString& dataDir) {
    // The server side is built as the station builds it, on a fresh loopback port over the given
    // database file. Photos go under dataDir/PIC.
    SystemClock clock;
    StatusLine status;
    devices::NetDeviceList list(clock);
    link::StationBridge bridge(list);
    link::ServerConfig config;
    config.port = FreePort();
    config.address = QHostAddress::LocalHost;
    config.databasePath = path;
    config.photoRoot = dataDir + QStringLiteral("/PIC");
    link::LinkService service(config, bridge, status, clock);
    // If the servers fail to start, StationRate returns 0, so the rows printed later show a zero
    // rate rather than the bench stopping.
    if (!service.StartServices()) {
        std::fprintf(stderr, "servers did not start\n");
        return 0;
    }
    // The simulator pushes gTerminals × gRecordsPerTerminal records to the port and prints a JSON
    // summary on stdout. That summary is read once the process has exited.
    QProcess sim;
    sim.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(STATION_SOURCE_DIR "/tools/terminal-sim/terminal-sim"),
               QStringLiteral("push"), QStringLiteral("--port"), QString::number(config.port),
               QStringLiteral("--terminals"), QString::number(gTerminals),
               QStringLiteral("--records"), QString::number(gRecordsPerTerminal),
               QStringLiteral("--window"), QStringLiteral("4"), QStringLiteral("--start"),
               QStringLiteral("2025-06-01 00:00:00"), QStringLiteral("--json")});
    // The wait alternates up to 50 ms of event processing with a 10 ms wait for the simulator.
    // Objects living on this thread therefore keep getting their events during the whole push,
    // instead of being blocked by a single long waitForFinished.
    while (sim.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        sim.waitForFinished(10);
    }
    // One last pass delivers events still queued when the simulator exited, before the servers
    // stop.
    QCoreApplication::processEvents();
    service.StopServices();
    // If the summary is missing or unreadable, the object is empty: "ok" reads false, and "stored"
    // and "elapsed" read as 0.
    const QJsonObject summary = QJsonDocument::fromJson(sim.readAllStandardOutput()).object();
    if (!summary.value(QStringLiteral("ok")).toBool()) {
        std::fprintf(stderr, "simulator reported a problem\n");
    }
    // The rate is the simulator's own count divided by its own elapsed time. It is what the
    // terminals saw, not a timer in this process.
    return summary.value(QStringLiteral("stored")).toDouble() /
           summary.value(QStringLiteral("elapsed")).toDouble();
}

}  // namespace

// Every measurement gets its own database file in one temporary folder, so no run inherits
// another's rows. The prefill happens after the empty-table run and outside all timing.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bench::Options options = bench::ParseOptions(argc, argv);
    if (options.quick) {
        gTerminals = 10;
        gRecordsPerTerminal = 20;
        gBaselineRows = 200;
        gPrefillRows = 20000;
    }
    QTemporaryDir dir;
    const double baseline = BaselineRate(NewStationFile(dir, QStringLiteral("baseline.db")));
    const double empty = StationRate(NewStationFile(dir, QStringLiteral("empty.db")), dir.path());
    const QString fullPath = NewStationFile(dir, QStringLiteral("full.db"));
    Prefill(fullPath, gPrefillRows);
    const double full = StationRate(fullPath, dir.path());
    std::fprintf(options.text, "bench_ingest: %d terminals x %d records over TCP\n", gTerminals,
                 gRecordsPerTerminal);
    const char* raw = "raw SQLite, a transaction per row";
    // Three comparisons are printed: the empty table against raw SQLite, the prefilled table
    // against raw SQLite, and the prefilled table against the empty one. The last row shows how
    // much a large table slows ingest.
    bench::Row(options, "station servers, empty IoData", empty, "rows/s", raw, baseline);
    // The label is kept in a QByteArray that outlives both calls taking its constData pointer.
    const QByteArray prefilled =
        QStringLiteral("station servers, %1 rows in IoData").arg(gPrefillRows).toUtf8();
    bench::Row(options, prefilled.constData(), full, "rows/s", raw, baseline);
    bench::Row(options, prefilled.constData(), full, "rows/s", "station servers, empty IoData",
               empty);
    return 0;
}
