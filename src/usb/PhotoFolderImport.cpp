/*
 * Imports records from the photos under the disk's DCIM folder, one record per photo whose file
 * name parses as card_time_device_swipe.jpg. ImportFromPhotoFolders walks the folder tree
 * depth-first and reads each name with ReadPhotoName. It then looks the device number up among the
 * configured terminals, builds the record with PhotoRecord and hands it to an ImportBatch,
 * together with a job that stamps and copies the photo and its .jpeg companion. The batch has an
 * empty machine, so no last-read time moves. The walk stops at the first bad number, unknown
 * device, store error or cancel, and whatever was queued by then is still flushed.
 */
#include "usb/PhotoFolderImport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/TextHelpers.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "devices/ConfigRepository.h"
#include "link/PhotoStamp.h"
#include "link/PhotoStore.h"
#include "usb/ImportBatch.h"

namespace station::usb {

namespace {

// Names of 22 characters or fewer are passed over without any field being read.
constexpr int kShortestName = 22;  // a photo's name is longer than this

// Accepts only an optional sign and decimal digits, so " 12" and "12a" fail while "007" gives 7.
// Digits beyond int's range make toInt fail, which also gives nullopt.
std::optional<int> WholeNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString NotANumberText(const QString& field, const QString& fileName) {
    return QStringLiteral("照片 %1 的文件名中 '%2' 不是有效的整数。").arg(fileName, field);
}

QString UnknownDeviceText(const QString& device) {
    return QStringLiteral(
               "U盘中的数据是从 %1 号设备中复制的，未能获取出厂编号，请添加指定的设备信息!")
        .arg(device);
}

// Stamps the photo and its ".jpeg" companion from the disk into the paths MapPhotoPaths set.
PhotoCopy StampPair(const QString& source, const QString& target, const QString& companionTarget,
                    const QString& stamp, link::PendingPhotoSync& pending) {
    // The pair counts as copied when either the photo or its companion was written.
    const bool first = link::StampPhotoFile(source, target, stamp, pending);
    const QString companion = link::ChangeFileExt(source, QStringLiteral(".jpeg"));
    bool second = false;
    // The companion is the source path with the extension .jpeg. It is stamped only when it is a
    // regular file and not a link, and a missing companion is not an error.
    if (QFileInfo(companion).isFile() && !QFileInfo(companion).isSymLink()) {
        second = link::StampPhotoFile(companion, companionTarget, stamp, pending);
    }
    return first || second ? PhotoCopy::Copied : PhotoCopy::NotCopied;
}

}  // namespace

PhotoNameReading ReadPhotoName(const QString& fileName) {
    PhotoNameReading reading;
    // The ".jpg" test is case-sensitive. A name that fails it, or the card or time test below, is
    // returned with nothing set.
    if (fileName.size() <= kShortestName || !fileName.endsWith(QLatin1String(".jpg"))) {
        return reading;
    }
    // The stem ends at the first dot. Missing fields read as empty strings instead of failing, and
    // an empty card or time then ends the reading at the next test.
    const QString stem = fileName.left(fileName.indexOf(QLatin1Char('.')));
    const QStringList fields = stem.split(QLatin1Char('_'));
    auto field = [&fields](int n) { return n < fields.size() ? fields.at(n) : QString(); };
    PhotoName& name = reading.name;
    name.card = field(0);
    name.time = ParseCompactTime(field(1));
    // The card field must be exactly 8 characters, and the parsed time must differ from
    // db::ZeroDateTime().
    if (name.card.size() != 8 || name.time == db::ZeroDateTime()) {
        return reading;
    }
    name.device = field(2);
    name.swipe = field(3);
    const std::optional<int> device = WholeNumber(name.device);
    const std::optional<int> swipe = WholeNumber(name.swipe);
    // When the device is a number and the swipe is not, the message names the swipe field. In
    // every other failing case, including both fields bad, it names the device field: device "3"
    // with swipe "x" reports 'x'.
    if (!device || !swipe) {
        reading.kind = PhotoNameReading::Kind::BadNumber;
        reading.error = NotANumberText(device ? name.swipe : name.device, fileName);
        return reading;
    }
    name.deviceNumber = *device;
    name.swipeNumber = *swipe;
    reading.kind = PhotoNameReading::Kind::Record;
    return reading;
}

// CardID and PlateNo both take the card field. IoState keeps the swipe text while TimesIdx holds
// its number, so swipe "02" gives 第02次刷卡 and TimesIdx 2. img1 holds only the immediate folder's
// name and the file name: DCIM/100ABC/n.jpg gives /100ABC/n.jpg.
link::Message PhotoRecord(const PhotoName& name, const QString& folderName, const QString& fileName,
                          const QString& machine) {
    link::Message record;
    record.set(QStringLiteral("CardID"), name.card);
    record.set(QStringLiteral("PlateNo"), name.card);
    record.set(QStringLiteral("IoDate"), DateTimeText(name.time));
    record.set(QStringLiteral("TimesIdx"), name.swipeNumber);
    record.set(QStringLiteral("IoState"),
               QStringLiteral("第") + name.swipe + QStringLiteral("次刷卡"));
    record.set(QStringLiteral("Addr"), name.deviceNumber);
    record.set(QStringLiteral("img1"), QLatin1Char('/') + folderName + QLatin1Char('/') + fileName);
    record.set(QStringLiteral("machine"), machine);
    return record;
}

// The stamp is PlateNo, a blank, then 第TimesIdx次, so plate AB123456 with index 2 gives "AB123456
// 第2次".
QString PhotoStampText(const link::Message& record) {
    return QStringLiteral("%1 第%2次")
        .arg(record.text(QStringLiteral("PlateNo")))
        .arg(record.integer(QStringLiteral("TimesIdx")));
}

// Entries are taken in name order, and links to files or folders are skipped. Subfolders are
// walked where they fall in that order. A false from visit ends the whole walk, with every level
// returning false at once.
bool WalkPhotoFolders(
    const QString& folder, const QString& folderName,
    const std::function<bool(const QString&, const QString&, const QString&)>& visit) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            continue;
        }
        if (entry.isDir()) {
            if (!WalkPhotoFolders(entry.filePath(), entry.fileName(), visit)) {
                return false;
            }
        } else if (entry.isFile() && !visit(folder, folderName, entry.fileName())) {
            return false;
        }
    }
    return true;
}

ImportOutcome ImportFromPhotoFolders(db::Database& database, const ImportContext& context) {
    // The walk always stores into the station's own database.
    ImportContext local = context;
    // The copy keeps the caller's photo root and callbacks; only the destination and the cloud
    // change.
    local.destination = ImportDestination::Computer;
    local.cloud = nullptr;

    ImportOutcome outcome;
    const QString dcim = QDir(context.usbRoot).filePath(QStringLiteral("DCIM"));
    const QFileInfo dcimInfo(dcim);
    // With no DCIM folder, or a DCIM that is a link, nothing is read and the outcome keeps its
    // defaults.
    if (!dcimInfo.isDir() || dcimInfo.isSymLink()) {
        return outcome;
    }
    QString error;
    QString refusal;
    int done = 0;
    try {
        devices::ConfigRepository config(database);
        // An empty machine keeps the batch from moving any terminal's last-read time. One walk may
        // hold records of several terminals.
        ImportBatch batch(database, local, QString());
        WalkPhotoFolders(
            dcim, QStringLiteral("DCIM"),
            [&](const QString& folderPath, const QString& folderName, const QString& fileName) {
                const PhotoNameReading reading = ReadPhotoName(fileName);
                // Names that do not parse are skipped. A name with a bad number stops the walk
                // with that error.
                if (reading.kind == PhotoNameReading::Kind::PassedOver) {
                    return true;
                }
                if (reading.kind == PhotoNameReading::Kind::BadNumber) {
                    error = reading.error;
                    return false;
                }
                const std::optional<devices::DeviceRecord> terminal =
                    config.byAddr(reading.name.deviceNumber);
                const QString machine = terminal ? terminal->machine : QString();
                // A device number with no configured terminal, or one with an empty machine, stops
                // the walk with a refusal. Records queued before it are still flushed below.
                if (machine.isEmpty()) {
                    refusal = UnknownDeviceText(reading.name.device);
                    return false;
                }
                link::Message record = PhotoRecord(reading.name, folderName, fileName, machine);
                ImportBatch::PhotoJob photos;
                // When MapPhotoPaths fails, the record is stored without a photo job. Otherwise
                // the job captures the dst_img1 and dst_img2 targets it set.
                if (link::MapPhotoPaths(record, context.photoRoot)) {
                    photos = [source = QDir(folderPath).filePath(fileName),
                              target = record.text(QStringLiteral("dst_img1")),
                              companion = record.text(QStringLiteral("dst_img2")),
                              stamp = PhotoStampText(record)](link::PendingPhotoSync& pending) {
                        return StampPair(source, target, companion, stamp, pending);
                    };
                }
                error = batch.add(std::move(record), std::move(photos));
                // The total is 0 because the number of photos is not known before the walk ends.
                batch.reportProgress(++done, 0);
                // Cancel is checked after the record is queued, so the record that saw the request
                // is still stored by the flush.
                if (error.isEmpty() && batch.cancelRequested()) {
                    error = CancelledText();
                }
                return error.isEmpty();
            });
        // What was handled before an early end stays stored.
        const QString flushError = batch.flush();
        // An error from the walk takes precedence over one from the flush.
        if (error.isEmpty()) {
            error = flushError;
        }
        outcome.imported = batch.imported();
        // The total counts records handed to the batch, not files walked.
        outcome.total = done;
        outcome.photos = batch.photos();
        outcome.duplicates = batch.duplicates();
    } catch (const db::DbError& engineError) {
        // A thrown engine error, from the configuration lookup or the batch, becomes a failure
        // with the counters not filled in.
        error = engineError.text();
    }
    // A failure outranks a refusal. With neither, the kind and text keep their defaults while the
    // counters are set.
    if (!error.isEmpty()) {
        outcome.kind = ImportOutcome::Kind::Failed;
        outcome.text = error;
    } else if (!refusal.isEmpty()) {
        outcome.kind = ImportOutcome::Kind::Refused;
        outcome.text = refusal;
    }
    return outcome;
}

}  // namespace station::usb
