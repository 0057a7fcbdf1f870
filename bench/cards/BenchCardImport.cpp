// The card import from each kind of card file against a raw insert of the same cards into CardInfo
// of a fresh station database, in one transaction, measured in the same run. The import reads and
// maps the file, looks every card number up and inserts in batches; the goal is at least 0.3x the
// raw rate. Sources are made here with the station's own writers: import.cmd by the disk export
// (GBK), a terminal's CardInfo (plate and group as GBK text), and .xls/.xlsx by the report
// writers (the yes/no column as the texts True/False: the writers have no boolean cells).
// 100,000 cards (10,000 with --quick); the .xls holds at most 65,535 cards on its one sheet. Each
// side runs three rounds, taking turns, and keeps its best.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchRows.h"
#include "cards/CardImport.h"
#include "cards/CardRecord.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/StationSchema.h"
#include "devices/ConfigRepository.h"
#include "reports/WorkbookWriter.h"
#include "usb/DiskExport.h"
#include "usb/UsbRepository.h"

using namespace station;

namespace {

constexpr int kRounds = 3;
// The most data rows one sheet of an Excel 97 workbook holds under its head row.
constexpr int kXlsRows = 65535;

// Distinct eight-digit card numbers, plates with a province character, drivers, phones, groups.
std::vector<cards::CardRecord> MakeCards(int count) {
    const QStringList provinces{"京", "沪", "粤", "苏", "浙", "鲁", "豫", "川"};
    std::vector<cards::CardRecord> made;
    made.reserve(count);
    for (int i = 0; i < count; ++i) {
        cards::CardRecord card;
        // Odd and not a multiple of 5: a one-to-one map of 0..10^8-1 onto itself.
        const quint64 number = (quint64(i) * 2654435761ULL + 12345) % 100000000ULL;
        card.cardId = QStringLiteral("%1").arg(number, 8, 10, QChar('0'));
        card.plateNo = provinces.at(i % provinces.size()) + QChar('A' + (i / 7) % 26) +
                       QStringLiteral("%1").arg(i % 100000, 5, 10, QChar('0'));
        card.used = i % 5 != 0;
        card.driver = QStringLiteral("司机%1").arg(i % 1000);
        card.tel = QStringLiteral("139%1").arg(i, 8, 10, QChar('0'));
        card.groupName = QStringLiteral("车队%1").arg(i % 20);
        made.push_back(card);
    }
    return made;
}

// The cards a command file or a terminal's table carries: no driver, no phone.
std::vector<cards::CardRecord> WithoutPerson(std::vector<cards::CardRecord> made) {
    for (cards::CardRecord& card : made) {
        card.driver.clear();
        card.tel.clear();
    }
    return made;
}

std::unique_ptr<db::Database> NewStation(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    db::UpgradeStationTables(*database);
    return database;
}

// import.cmd as the disk export writes it, from a station holding the cards.
QString WriteCommandFile(const QString& folder, const std::vector<cards::CardRecord>& made) {
    auto database = NewStation(folder + QStringLiteral("/export-station.db"));
    {
        db::Transaction transaction(*database);
        db::Statement insert = database->prepare(
            QStringLiteral("INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, GroupName) "
                           "VALUES (?, ?, ?, ?, ?, ?)"));
        for (const cards::CardRecord& card : made) {
            insert.reset();
            insert.bindAll(
                {card.cardId, card.plateNo, card.used, card.driver, card.tel, card.groupName});
            insert.execute();
        }
        transaction.commit();
    }
    devices::ConfigRepository configs(*database);
    usb::UsbRepository repository(*database);
    usb::ExportOptions options;
    options.params = false;
    const usb::ExportResult result = usb::DiskExport(configs, repository).write(folder, 0, options);
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "export: %s\n", qPrintable(result.error));
        return {};
    }
    return folder + QStringLiteral("/import.cmd");
}

// A terminal's plain SQLite file with table CardInfo; texts in GBK, as a terminal stores them.
QString WriteTerminalDatabase(const QString& path, const std::vector<cards::CardRecord>& made) {
    db::Database::CreateFile(path);
    auto database = db::Database::Open(path, QString(), db::OpenMode::Exclusive);
    database->execute(QStringLiteral(
        "CREATE TABLE CardInfo (CardID TEXT PRIMARY KEY, PlateNo TEXT, Used INTEGER, "
        "grpName TEXT)"));
    db::Transaction transaction(*database);
    db::Statement insert = database->prepare(
        QStringLiteral("INSERT INTO CardInfo VALUES (?, CAST(? AS TEXT), ?, CAST(? AS TEXT))"));
    for (const cards::CardRecord& card : made) {
        insert.reset();
        insert.bindAll(
            {card.cardId, ToGbk(card.plateNo), card.used ? 1 : 0, ToGbk(card.groupName)});
        insert.execute();
    }
    transaction.commit();
    // A terminal's file has no write-ahead log.
    database->scalar(QStringLiteral("PRAGMA journal_mode = DELETE"));
    return path;
}

QString WriteWorkbook(const QString& path, const std::vector<cards::CardRecord>& made) {
    QString error;
    auto writer = reports::WorkbookWriter::CreateForPath(path, &error);
    bool ok = writer && writer->open(path) &&
              writer->beginSheet(QStringLiteral("车辆档案"),
                                 {QStringLiteral("卡片内码"), QStringLiteral("车牌号"),
                                  QStringLiteral("卡片使用状态"), QStringLiteral("驾驶员"),
                                  QStringLiteral("电话"), QStringLiteral("组别")});
    for (size_t i = 0; ok && i < made.size(); ++i) {
        const cards::CardRecord& card = made[i];
        ok = writer->writeRow({card.cardId, card.plateNo,
                               card.used ? QStringLiteral("True") : QStringLiteral("False"),
                               card.driver, card.tel, card.groupName});
    }
    ok = ok && writer->finish();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path),
                     qPrintable(writer ? writer->errorText() : error));
        return {};
    }
    return path;
}

// Cards per second of the import into a fresh station, progress told as the window asks it;
// `outcome` gets what the import says.
double ImportRate(const QString& stationPath, const QString& source,
                  cards::CardImportOutcome* outcome) {
    auto database = NewStation(stationPath);
    qint64 reports = 0;
    cards::CardImportContext context;
    context.progress = [&reports](qint64, qint64) { ++reports; };
    QElapsedTimer timer;
    timer.start();
    *outcome = cards::ImportCards(*database, source, context);
    return outcome->added / (timer.nsecsElapsed() / 1e9);
}

// Cards per second of a plain insert of the same cards into CardInfo of a fresh station, one
// transaction, the station's settings (write-ahead log, synchronous FULL, its page cache).
double RawInsertRate(const QString& stationPath, const std::vector<cards::CardRecord>& made) {
    NewStation(stationPath).reset();
    struct Bytes {
        QByteArray cardId, plateNo, driver, tel, groupName;
        int used;
    };
    std::vector<Bytes> rows;
    rows.reserve(made.size());
    for (const cards::CardRecord& card : made) {
        rows.push_back({card.cardId.toUtf8(), card.plateNo.toUtf8(), card.driver.toUtf8(),
                        card.tel.toUtf8(), card.groupName.toUtf8(), card.used ? 1 : 0});
    }
    sqlite3* db = nullptr;
    sqlite3_open(stationPath.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO CardInfo (CardID, PlateNo, Used, Driver, Tel, GroupName) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    auto text = [insert](int position, const QByteArray& value) {
        if (value.isEmpty()) {
            sqlite3_bind_null(insert, position);
        } else {
            sqlite3_bind_text(insert, position, value.constData(), int(value.size()),
                              SQLITE_STATIC);
        }
    };
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Bytes& row : rows) {
        text(1, row.cardId);
        text(2, row.plateNo);
        sqlite3_bind_int(insert, 3, row.used);
        text(4, row.driver);
        text(5, row.tel);
        text(6, row.groupName);
        failed += sqlite3_step(insert) != SQLITE_DONE;
        sqlite3_reset(insert);
    }
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (failed > 0 || !committed) {
        std::fprintf(stderr, "raw insert: %d rows failed, commit %s\n", failed,
                     committed ? "done" : "failed");
        return 0;
    }
    return double(rows.size()) / seconds;
}

// Whether the station holds exactly `expected`, field by field.
bool StoredAsExpected(const QString& stationPath, std::vector<cards::CardRecord> expected) {
    auto database = db::Database::Open(stationPath, QString(), db::OpenMode::Shared);
    db::Statement rows = database->prepare(QStringLiteral(
        "SELECT CardID, PlateNo, Used, Driver, Tel, GroupName FROM CardInfo ORDER BY CardID"));
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.cardId < b.cardId; });
    size_t i = 0;
    for (; rows.step(); ++i) {
        if (i >= expected.size()) {
            std::fprintf(stderr, "  more cards stored than expected\n");
            return false;
        }
        const cards::CardRecord& card = expected[i];
        if (rows.text(0) != card.cardId || rows.text(1) != card.plateNo ||
            rows.boolean(2) != card.used || rows.text(3) != card.driver ||
            rows.text(4) != card.tel || rows.text(5) != card.groupName) {
            std::fprintf(stderr, "  card %s stored as %s|%s|%lld|%s|%s|%s\n",
                         qPrintable(card.cardId), qPrintable(rows.text(0)),
                         qPrintable(rows.text(1)), rows.integer(2), qPrintable(rows.text(3)),
                         qPrintable(rows.text(4)), qPrintable(rows.text(5)));
            return false;
        }
    }
    if (i != expected.size()) {
        std::fprintf(stderr, "  %zu cards stored of %zu\n", i, expected.size());
        return false;
    }
    return true;
}

struct Source {
    const char* figure;
    QString path;
    std::vector<cards::CardRecord> expected;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    QCoreApplication application(argc, argv);
    const int count = options.quick ? 10000 : 100000;
    QTemporaryDir folder;
    const QString dir = folder.path();

    const std::vector<cards::CardRecord> made = MakeCards(count);
    const std::vector<cards::CardRecord> xlsCards(made.begin(),
                                                  made.begin() + std::min(count, kXlsRows));
    std::fprintf(options.text, "cards: %d (.xls: %zu, one sheet's limit)\n", count,
                 xlsCards.size());
    QElapsedTimer making;
    making.start();
    std::vector<Source> sources{
        {"card import, import.cmd (GBK)", WriteCommandFile(dir, made), WithoutPerson(made)},
        {"card import, terminal database CardInfo",
         WriteTerminalDatabase(dir + QStringLiteral("/terminal.db"), made), WithoutPerson(made)},
        {"card import, .xls workbook", WriteWorkbook(dir + QStringLiteral("/cards.xls"), xlsCards),
         xlsCards},
        {"card import, .xlsx workbook", WriteWorkbook(dir + QStringLiteral("/cards.xlsx"), made),
         made},
    };
    std::fprintf(options.text, "sources written in %.1f s\n", making.nsecsElapsed() / 1e9);

    int failures = 0;
    for (const Source& source : sources) {
        if (source.path.isEmpty()) {
            ++failures;
            continue;
        }
        std::fprintf(options.text, "%s: %s, %.1f MB\n", source.figure,
                     qPrintable(QFileInfo(source.path).fileName()),
                     QFileInfo(source.path).size() / 1e6);
        const QString station = dir + QStringLiteral("/station.db");
        const QString raw = dir + QStringLiteral("/raw.db");
        double imported = 0;
        double baseline = 0;
        bool ok = true;
        for (int round = 1; ok && round <= kRounds; ++round) {
            cards::CardImportOutcome outcome;
            const double rate = ImportRate(station, source.path, &outcome);
            if (!outcome.error.isEmpty() || outcome.added != int(source.expected.size())) {
                std::fprintf(stderr, "  %s: imported %d of %zu cards%s%s\n", source.figure,
                             outcome.added, source.expected.size(),
                             outcome.error.isEmpty() ? "" : ": ", qPrintable(outcome.error));
                ok = false;
                break;
            }
            if (round == 1 && !StoredAsExpected(station, source.expected)) {
                ok = false;
                break;
            }
            const double rawRate = RawInsertRate(raw, source.expected);
            imported = std::max(imported, rate);
            baseline = std::max(baseline, rawRate);
            std::fprintf(options.text, "  round %d: import %.0f cards/s, raw insert %.0f cards/s\n",
                         round, rate, rawRate);
        }
        if (!ok || baseline == 0) {
            ++failures;
            continue;
        }
        bench::Row(options, source.figure, imported, "cards/s", "raw insert, one transaction",
                   baseline, bench::Goal::AtLeast(0.3));
    }
    return failures == 0 ? 0 : 1;
}
