// Disk import rates, each against a baseline measured in this run:
// - records from a terminal database (Brumo.db) through the whole import (read, store with the
//   duplicate test and card lookup, last-read time per batch) against a raw insert of the same
//   rows into IoData in one transaction (WAL, synchronous FULL);
// - photo pairs stamped into the local store during an import against plain QImage decode,
//   encode (at the station's JPEG quality) and write of the same photos to files on the same
//   disk, on every core.
// --quick: 10,000 records and 300 small photo pairs instead of 100,000 and 10,000. The photo
// figures are the best of three alternating rounds of each side.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "BenchRows.h"
#include "db/Database.h"
#include "db/StationSchema.h"
#include "link/PhotoStamp.h"
#include "usb/DiskImport.h"

using namespace station;

namespace {

const char* const kMachine = "A00000000003";
constexpr int kPhotoRounds = 3;

QString NewStation(const QString& path) {
    QFile::remove(path);
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    db::UpgradeStationTables(*database);
    database->execute(QStringLiteral("INSERT INTO Config (Machine, Name, Addr) VALUES (?, ?, ?)"),
                      {QString::fromLatin1(kMachine), QStringLiteral("三号"), 3});
    return path;
}

bool Sqlite3(const QString& path, const QString& sql) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// A terminal database of `rows` records, one second apart, photos at d/<i>.jpg.
bool MakeBrumo(const QString& usbRoot, int rows) {
    QDir().mkpath(usbRoot);
    QFile::remove(usbRoot + QStringLiteral("/Brumo.db"));
    return Sqlite3(
        usbRoot + QStringLiteral("/Brumo.db"),
        QStringLiteral(
            "CREATE TABLE Option (Addr INTEGER); INSERT INTO Option VALUES (3);"
            "CREATE TABLE IoData (CardID TEXT, PlateNo TEXT, imgPath TEXT, IoDate TEXT, "
            "TimesIdx INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO IoData SELECT printf('%08d', i), 'P' || (i % 500), "
            "'/mnt/mmc/DCIM/d/' || i || '.jpg', "
            "strftime('%Y%m%d%H%M%S', '2024-03-01 00:00:00', '+' || i || ' seconds'), i FROM n;")
            .arg(rows));
}

// Records per second of the whole import.
double ImportRate(const QString& stationPath, const QString& usbRoot, const QString& picRoot,
                  int* total) {
    auto database = db::Database::Open(stationPath, QString(), db::OpenMode::Shared);
    usb::ImportContext context;
    context.usbRoot = usbRoot;
    context.photoRoot = picRoot;
    QElapsedTimer timer;
    timer.start();
    const usb::ImportOutcome outcome = usb::RunDiskImport(*database, context);
    const double seconds = timer.nsecsElapsed() / 1e9;
    *total = outcome.total;
    std::fprintf(stderr, "  %s (%.2f s)\n", outcome.text.toUtf8().constData(), seconds);
    return outcome.total / seconds;
}

// Rows per second of plain inserts of the same rows in one transaction.
double RawInsertRate(const QString& path, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO IoData (CardID, PlateNo, IoDate, IoState, Addr, AddrName, "
                       "Machine, img1) VALUES (?, ?, ?, ?, 3, '三号', ?, ?)",
                       -1, &insert, nullptr);
    const QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 1; i <= rows; ++i) {
        const QByteArray card = QByteArray::number(i).rightJustified(8, '0');
        const QByteArray plate = "P" + QByteArray::number(i % 500);
        const QByteArray date =
            start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        const QByteArray state = QStringLiteral("第%1次刷卡").arg(i).toUtf8();
        const QByteArray img = "d/" + QByteArray::number(i) + ".jpg";
        sqlite3_bind_text(insert, 1, card.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, plate.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, state.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, kMachine, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, img.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return rows / seconds;
}

// Photo pairs per second of plain decode, encode and write of the same files on every core.
double DecodeEncodeRate(const QString& folder, const QString& target, int pairs) {
    QDir().mkpath(target);
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    std::atomic<int> failures{0};
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= pairs; ++i) {
        pool.start([&, i] {
            for (const char* ext : {".jpg", ".jpeg"}) {
                const QString name = QLatin1Char('/') + QString::number(i) + QLatin1String(ext);
                const QImage picture(folder + name);
                if (picture.isNull() ||
                    !picture.save(target + name, "JPEG", link::kStampJpegQuality)) {
                    ++failures;
                }
            }
        });
    }
    pool.waitForDone();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failures > 0) {
        std::fprintf(stderr, "  %d pictures failed\n", failures.load());
    }
    return pairs / seconds;
}

// Photo pairs per second of the stamp alone (decode, draw, encode, write), on every core, with one
// sync of all files at the end as an import does it.
double StampRate(const QString& folder, const QString& target, int pairs) {
    link::PendingPhotoSync pending;
    QDir().mkpath(target);
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= pairs; ++i) {
        pool.start([&, i] {
            const QString name = QLatin1Char('/') + QString::number(i);
            link::StampPhotoFile(folder + name + QStringLiteral(".jpg"),
                                 target + name + QStringLiteral(".jpg"),
                                 QStringLiteral("P第1次刷卡"), pending);
            link::StampPhotoFile(folder + name + QStringLiteral(".jpeg"),
                                 target + name + QStringLiteral(".png"),
                                 QStringLiteral("P第1次刷卡"), pending);
        });
    }
    pool.waitForDone();
    pending.sync();
    return pairs / (timer.nsecsElapsed() / 1e9);
}

void WritePhotos(const QString& folder, int pairs, QSize size) {
    QDir().mkpath(folder);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    for (int i = 1; i <= pairs; ++i) {
        for (const char* ext : {".jpg", ".jpeg"}) {
            QFile file(folder + QLatin1Char('/') + QString::number(i) + QLatin1String(ext));
            file.open(QIODevice::WriteOnly);
            file.write(jpeg);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);  // fonts for the stamp
    const int records = options.quick ? 10000 : 100000;
    const int pairs = options.quick ? 300 : 10000;
    const QSize photoSize = options.quick ? QSize(320, 240) : QSize(640, 480);
    QTemporaryDir dir;
    const QString usbRoot = dir.filePath(QStringLiteral("usb"));

    std::fprintf(options.text, "records: %d from a terminal database\n", records);
    if (!MakeBrumo(usbRoot, records)) {
        std::fprintf(stderr, "cannot build the terminal database (sqlite3)\n");
        return 1;
    }
    int total = 0;
    const double imported = ImportRate(NewStation(dir.filePath(QStringLiteral("a.db"))), usbRoot,
                                       dir.filePath(QStringLiteral("PIC")), &total);
    const double raw = RawInsertRate(NewStation(dir.filePath(QStringLiteral("b.db"))), records);
    if (total != records) {
        std::fprintf(stderr, "imported %d of %d records\n", total, records);
        return 1;
    }
    bench::Row(options, "disk import, records from Brumo.db", imported, "rows/s",
               "raw insert, one transaction", raw, bench::Goal::AtLeast(0.3));

    std::fprintf(options.text, "photos: %d pairs of %dx%d JPEGs on %d cores\n", pairs,
                 photoSize.width(), photoSize.height(), QThread::idealThreadCount());
    WritePhotos(usbRoot + QStringLiteral("/DCIM/d"), pairs, photoSize);
    if (!MakeBrumo(usbRoot, pairs)) {
        return 1;
    }
    // The machine is shared: the two sides take turns, and each keeps its best round.
    double stamped = 0;
    double plain = 0;
    double alone = 0;
    for (int round = 1; round <= kPhotoRounds; ++round) {
        const QString suffix = QString::number(round);
        const QString pic = dir.filePath(QStringLiteral("PIC2-") + suffix);
        stamped =
            std::max(stamped, ImportRate(NewStation(dir.filePath(suffix + QStringLiteral("c.db"))),
                                         usbRoot, pic, &total));
        if (total != pairs) {
            std::fprintf(stderr, "imported %d of %d records\n", total, pairs);
            return 1;
        }
        const QString copies = dir.filePath(QStringLiteral("PLAIN-") + suffix);
        plain =
            std::max(plain, DecodeEncodeRate(usbRoot + QStringLiteral("/DCIM/d"), copies, pairs));
        const QString stampedAlone = dir.filePath(QStringLiteral("PIC3-") + suffix);
        alone =
            std::max(alone, StampRate(usbRoot + QStringLiteral("/DCIM/d"), stampedAlone, pairs));
        for (const QString& folder : {pic, copies, stampedAlone}) {
            QDir(folder).removeRecursively();
        }
    }
    bench::Row(options, "disk import, photo pairs stamped", stamped, "pairs/s",
               "QImage decode+encode+write, all cores", plain, bench::Goal::AtLeast(0.8));
    // Where the time of a pair goes: the stamp itself, without the import around it.
    bench::Row(options, "photo pairs stamped alone (no import)", alone, "pairs/s",
               "QImage decode+encode+write, all cores", plain);
    return 0;
}
