#include "usb/ExportFileImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <climits>

#include "common/TextHelpers.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "devices/ConfigRepository.h"
#include "link/Message.h"
#include "usb/ImportBatch.h"
#include "usb/PhotoFolderImport.h"

namespace station::usb {

namespace {

constexpr int kMachineCodeLength = 12;

// The lines of the file without their line ends; blank lines at the end are no lines.
QList<QByteArray> LinesOf(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

}  // namespace

ImportOutcome ImportFromExportFile(db::Database& database, const ImportContext& context) {
    // Export lines always go to the station's own database.
    ImportContext local = context;
    local.destination = ImportDestination::Computer;
    local.cloud = nullptr;

    const QDir root(context.usbRoot);
    const QString path = root.filePath(QStringLiteral("Export.cmd"));
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        if (QFileInfo(root.filePath(QStringLiteral("DCIM"))).isDir()) {
            return ImportFromPhotoFolders(database, local);
        }
        return PlainOutcome(ImportOutcome::Kind::Refused,
                            QStringLiteral("文件不存在！") + shownPath);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return PlainOutcome(ImportOutcome::Kind::Failed, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // Some editors start the file with a UTF-8 byte-order mark: no part of the first line, and
    // the text after it is UTF-8 unless its bytes say otherwise (then it is the terminal's GBK).
    bool utf8 = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(bytes);  // decoding is what finds invalid bytes
        utf8 = !decoder.hasError();
    }
    const auto parse = [utf8](const QByteArray& line) {
        return utf8 ? link::Message::ParseText(QString::fromUtf8(line))
                    : link::Message::Parse(line);
    };
    const QList<QByteArray> lines = LinesOf(bytes);
    file.close();
    if (lines.isEmpty()) {
        return PlainOutcome(ImportOutcome::Kind::Refused, QStringLiteral("文件为空！") + shownPath);
    }

    int total = 0;
    int skipped = 0;
    QString error;
    QString nextIoDate;  // of the first line not handled when the run stops early
    std::optional<ImportBatch> batch;
    try {
        // The first line names the terminal: its factory code when "Src" has the code's length,
        // else its device number.
        const link::Message first = parse(lines.first()).value_or(link::Message());
        const QString src = first.text(QStringLiteral("Src"));
        const qint64 addr = first.integer(QStringLiteral("Addr"));
        devices::ConfigRepository config(database);
        const std::optional<devices::DeviceRecord> terminal =
            src.size() == kMachineCodeLength     ? config.byMachine(src)
            : addr >= INT_MIN && addr <= INT_MAX ? config.byAddr(int(addr))
                                                 : std::nullopt;
        if (!terminal) {
            return PlainOutcome(ImportOutcome::Kind::Refused, UnknownTerminalText(addr, src));
        }
        const QDateTime lastRead =
            terminal->lstTime.isValid() ? terminal->lstTime : db::ZeroDateTime();
        if (context.terminalFound) {
            context.terminalFound(terminal->name, lastRead);
        }
        // Compared as text, and with the time read here throughout the run.
        const QString lastReadText = DateTimeText(lastRead);
        const QString machine = terminal->machine;

        // The lines need not be in time order; they are stored in "IoDate" order (lines that
        // cannot be read first), so that the last-read time of a stopped run leaves every line
        // not yet stored newer.
        QList<std::optional<link::Message>> records;
        records.reserve(lines.size());
        for (const QByteArray& line : lines) {
            records.append(parse(line));
        }
        const auto ioDateOf = [](const std::optional<link::Message>& record) {
            return record ? record->text(QStringLiteral("IoDate")) : QString();
        };
        std::stable_sort(records.begin(), records.end(),
                         [&](const auto& a, const auto& b) { return ioDateOf(a) < ioDateOf(b); });

        batch.emplace(database, local, machine);
        for (std::optional<link::Message>& record : records) {
            if (batch->cancelRequested()) {
                error = CancelledText();
                nextIoDate = ioDateOf(record);
                break;
            }
            ++total;
            if (!record) {
                ++skipped;
            } else if (record->text(QStringLiteral("IoDate")) > lastReadText) {
                record->set(QStringLiteral("machine"), machine);
                auto photos = batch->recordPhotos(record->text(QStringLiteral("img1")),
                                                  record->text(QStringLiteral("PlateNo")),
                                                  record->text(QStringLiteral("IoState")));
                error = batch->add(std::move(*record), std::move(photos));
            }
            batch->reportProgress(total, int(lines.size()));
            if (!error.isEmpty()) {
                break;
            }
        }
    } catch (const db::DbError& engineError) {
        error = engineError.text();
    }
    if (!batch) {
        return PlainOutcome(ImportOutcome::Kind::Failed, error);
    }
    // What was handled before an early end stays stored, with the last-read time in step.
    const QString flushError =
        error.isEmpty() && total == int(lines.size()) ? batch->flush() : batch->stop(nextIoDate);
    if (error.isEmpty()) {
        error = flushError;
    }
    return batch->outcome(total, skipped, error);
}

}  // namespace station::usb
