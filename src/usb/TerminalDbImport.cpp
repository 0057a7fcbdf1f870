/*
 * Imports the swipe records of a terminal's Brumo.db that are newer than its last-read time. It
 * opens the file and finds the terminal in Config by machine code or by address, then reports it
 * through terminalFound. Rows are visited in IoDate order, each turned into a record plus its
 * photos and added to an ImportBatch, which also reports progress. A walk ended early by cancel,
 * an add error or an engine error ends with stop at the next unhandled IoDate. A full walk ends
 * with flush, and the batch builds the outcome.
 */
#include "usb/TerminalDbImport.h"

#include <QDir>
#include <QFileInfo>

#include "common/TextHelpers.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "devices/ConfigRepository.h"
#include "link/Message.h"
#include "usb/ImportBatch.h"
#include "usb/TerminalDbRepository.h"

namespace station::usb {

namespace {

link::Message RecordOf(const TerminalDbRepository::Row& row, const QString& machine) {
    // Every record starts from the same fixed Src and Dst fields. The other fields are then set
    // from the row.
    link::Message record =
        *link::Message::ParseText(QStringLiteral(R"({"Src":"Udisk","Dst":"Marlo"})"));
    record.set(QStringLiteral("CardID"), row.cardId);
    record.set(QStringLiteral("PlateNo"), row.plateNo);
    // The 14-digit compact IoDate is parsed and rewritten as DateTimeText's form.
    record.set(QStringLiteral("IoDate"), DateTimeText(ParseCompactTime(row.ioDate)));
    // IoState puts timesIdx into the fixed swipe text. The same text later becomes the second half
    // of each photo's stamp.
    record.set(QStringLiteral("IoState"), QStringLiteral("第%1次刷卡").arg(row.timesIdx));
    record.set(QStringLiteral("img1"), row.imgPath);
    record.set(QStringLiteral("machine"), machine);
    return record;
}

}  // namespace

ImportOutcome ImportFromTerminalDb(db::Database& database, const ImportContext& context) {
    const QString path = QDir(context.usbRoot).filePath(QStringLiteral("Brumo.db"));
    if (!QFileInfo(path).isFile()) {
        return PlainOutcome(ImportOutcome::Kind::Silent, {});
    }
    std::optional<ImportBatch> batch;
    int total = 0;
    QString error;
    // This starts true and only a walk that ends without error clears it. An engine error thrown
    // during the walk therefore still ends with stop, not flush.
    bool stopped = true;
    QString nextIoDate;  // of the first row not handled when the run stops early
    try {
        TerminalDbRepository terminalDb(path);
        const TerminalDbRepository::Identity identity = terminalDb.identity();
        devices::ConfigRepository config(database);
        const std::optional<devices::DeviceRecord> terminal =
            identity.machine ? config.byMachine(*identity.machine) : config.byAddr(identity.addr);
        if (!terminal) {
            return PlainOutcome(
                ImportOutcome::Kind::Refused,
                UnknownTerminalText(identity.addr, identity.machine.value_or(QString())));
        }
        const QDateTime lastRead =
            terminal->lstTime.isValid() ? terminal->lstTime : db::ZeroDateTime();
        if (context.terminalFound) {
            context.terminalFound(terminal->name, lastRead);
        }
        const QString after = lastRead.toString(QStringLiteral("yyyyMMddHHmmss"));
        // The count is taken before the walk. Progress uses max(expected, total), so done never
        // exceeds the total shown.
        const int expected = terminalDb.countNewer(after);
        batch.emplace(database, context, terminal->machine);
        terminalDb.forEachNewer(after, [&](const TerminalDbRepository::Row& row) {
            link::Message record = RecordOf(row, terminal->machine);
            // Cancel is checked before the row is added, so the cancelled row is not stored and
            // its IoDate becomes the resume point.
            if (batch->cancelRequested()) {
                error = CancelledText();
                nextIoDate = record.text(QStringLiteral("IoDate"));
                return false;
            }
            auto photos = batch->recordPhotos(row.imgPath, record.text(QStringLiteral("PlateNo")),
                                              record.text(QStringLiteral("IoState")));
            error = batch->add(std::move(record), std::move(photos));
            ++total;
            batch->reportProgress(total, std::max(expected, total));
            // The first add error returns false, which ends forEachNewer.
            return error.isEmpty();
        });
        stopped = !error.isEmpty();
    } catch (const db::DbError& engineError) {
        error = engineError.text();
    }
    // There is no batch when opening, identity, the Config lookup or the count threw, so nothing
    // was stored and the engine text is the failure.
    if (!batch) {
        return PlainOutcome(ImportOutcome::Kind::Failed, error);
    }
    // What was handled before an early end stays stored, with the last-read time in step.
    const QString flushError = stopped ? batch->stop(nextIoDate) : batch->flush();
    // An error from the walk wins, and a flush or stop error is reported only when the walk ended
    // clean.
    if (error.isEmpty()) {
        error = flushError;
    }
    return batch->outcome(total, 0, error);
}

}  // namespace station::usb
