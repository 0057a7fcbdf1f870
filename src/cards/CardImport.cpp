#include "cards/CardImport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "cards/AccessTable.h"
#include "cards/CardImportRepository.h"
#include "cards/CardImportTexts.h"
#include "cards/CardTableMapping.h"
#include "cards/CommandFileLine.h"
#include "cards/TerminalCardRepository.h"
#include "cards/WorkbookFile.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "devices/ConfigRepository.h"

namespace station::cards {

namespace {

// Cards and terminals read from the source before they are written: the source is read while
// no write lock is held, then the batch is looked up and written in one transaction.
constexpr int kBatchSize = 1000;
// The longest a batch holds the write lock; a longer one commits and goes on in a new
// transaction, so record ingest on other connections never waits long.
constexpr qint64 kMaxHoldMs = 150;
// The lock is left free at least this long after every commit: a waiting connection polls it
// every millisecond or so and gets in before the next batch.
constexpr std::chrono::milliseconds kLockPause{2};
// How often progress is told, in cards or lines.
constexpr int kProgressEvery = 256;
// The table of another card system's Access file.
const QString kAccessTable = QStringLiteral("Employee");

// Writes one import: lookups and inserts in batched transactions, the count, cancel and
// progress. Rows handed over are written by the time finish() returns, unless a write failed;
// every write that ended without an exception is committed by then.
class ImportWriter {
public:
    ImportWriter(db::Database& database, const CardImportContext& context,
                 CardImportOutcome& outcome)
        : m_db(database),
          m_cards(database),
          m_configs(database),
          m_context(context),
          m_outcome(outcome) {}

    bool cancelled() const { return m_context.cancel && m_context.cancel->load(); }

    void progress(qint64 done, qint64 total) {
        if (m_context.progress) {
            m_context.progress(done, total);
        }
    }

    // Adds the card when its number is new. Throws db::DbError.
    void addCard(const CardRecord& card) {
        if (card.cardId.isEmpty()) {
            return;  // no card without a number
        }
        hold(card);
    }

    // Adds the terminal when no row has its machine code. Throws db::DbError.
    void addTerminal(const devices::DeviceRecord& terminal) {
        if (terminal.machine.isEmpty()) {
            return;  // no terminal without a machine code
        }
        hold(terminal);
    }

    // Writes the rows still held and commits. When the engine already rolled the open
    // transaction back (it does after some errors) or the commit fails, its cards are not
    // counted; an earlier error is kept.
    void finish() {
        if (!m_transaction) {
            try {
                flush();
            } catch (const db::DbError& e) {
                keepFirstError(e.text());
            }
        }
        if (!m_transaction) {
            return;
        }
        try {
            if (m_db.inTransaction()) {
                m_transaction->commit();
            } else {
                dropBatch();
            }
        } catch (const db::DbError& e) {
            keepFirstError(e.text());
            dropBatch();
        }
        m_transaction.reset();
    }

private:
    using Row = std::variant<CardRecord, devices::DeviceRecord>;

    void hold(Row row) {
        m_held.push_back(std::move(row));
        if (int(m_held.size()) >= kBatchSize) {
            flush();
        }
    }

    // Writes the held rows; the write lock is taken here and let go before it returns, also
    // more than once when the batch takes long. On an error the transaction stays open with
    // the rows written before it, for finish().
    void flush() {
        std::vector<Row> batch;
        batch.swap(m_held);
        QElapsedTimer holding;
        for (const Row& row : batch) {
            if (!m_transaction) {
                // Reading the next batch mostly takes longer than the pause already.
                std::this_thread::sleep_until(m_freedAt + kLockPause);
                m_transaction.emplace(m_db);
                holding.start();
            }
            if (const auto* card = std::get_if<CardRecord>(&row)) {
                if (!m_cards.hasCard(card->cardId)) {
                    m_cards.insertCard(*card);
                    ++m_outcome.added;
                }
            } else {
                const auto& terminal = std::get<devices::DeviceRecord>(row);
                if (!m_configs.byMachine(terminal.machine)) {
                    m_configs.insert(terminal);
                    ++m_outcome.terminalsAdded;
                }
            }
            if (holding.elapsed() >= kMaxHoldMs) {
                commit();
            }
        }
        if (m_transaction) {
            commit();
        }
    }

    void commit() {
        m_transaction->commit();
        m_transaction.reset();
        m_committedAdded = m_outcome.added;
        m_committedTerminals = m_outcome.terminalsAdded;
        m_freedAt = std::chrono::steady_clock::now();
    }

    void keepFirstError(const QString& text) {
        if (m_outcome.error.isEmpty()) {
            m_outcome.error = text;
        }
    }

    void dropBatch() {
        m_outcome.added = m_committedAdded;
        m_outcome.terminalsAdded = m_committedTerminals;
    }

    db::Database& m_db;
    CardImportRepository m_cards;
    devices::ConfigRepository m_configs;
    const CardImportContext& m_context;
    CardImportOutcome& m_outcome;
    std::vector<Row> m_held;
    std::optional<db::Transaction> m_transaction;
    int m_committedAdded = 0;
    int m_committedTerminals = 0;
    std::chrono::steady_clock::time_point m_freedAt;
};

void ImportCommandFile(const QString& path, ImportWriter& writer, CardImportOutcome& outcome) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = CannotOpenFileText(path);
        return;
    }
    const qint64 total = file.size();
    // Some editors start the file with a UTF-8 byte-order mark: no part of the first line.
    const bool utf8Marked = file.peek(3) == QByteArray("\xEF\xBB\xBF");
    if (utf8Marked) {
        file.skip(3);
    }
    qint64 lines = 0;
    while (!file.atEnd()) {
        if (writer.cancelled()) {
            outcome.error = ImportCancelledText();
            return;
        }
        const std::optional<CommandFileLineBytes> line = ReadCommandFileLine(file);
        if (!line) {
            outcome.error = CannotOpenFileText(path) + QLatin1Char('\n') + file.errorString();
            return;
        }
        // A line beyond the cap counts as one that is no JSON object.
        const CommandFileLine parsed =
            line->tooLong ? CommandFileLine() : ParseCommandFileLine(line->bytes, utf8Marked);
        switch (parsed.kind) {
            case CommandFileLine::Kind::NotAnObject:
                ++outcome.skippedLines;
                break;
            case CommandFileLine::Kind::SetMem:
                writer.addTerminal(parsed.terminal);
                break;
            case CommandFileLine::Kind::AddCard:
                writer.addCard(parsed.card);
                break;
            case CommandFileLine::Kind::Other:
                break;
        }
        if (++lines % kProgressEvery == 0) {
            writer.progress(file.pos(), total);
        }
    }
    writer.progress(total, total);
}

void ImportTableRows(ImportTable& table, CardTableKind kind, ImportWriter& writer,
                     CardImportOutcome& outcome) {
    const std::optional<CardTableMapping> mapping =
        CardTableMapping::Find(kind, table.columns(), &outcome.error);
    if (!mapping) {
        return;
    }
    const qint64 total = table.rowCount().value_or(0);
    qint64 row = 0;
    while (true) {
        if (writer.cancelled()) {
            outcome.error = ImportCancelledText();
            return;
        }
        QString error;
        const std::optional<QList<QVariant>> cells = table.nextRow(&error);
        if (!cells) {
            outcome.error = error;
            break;
        }
        ++row;
        const std::optional<CardRecord> card = mapping->card(*cells, row, &outcome.error);
        if (!card) {
            return;
        }
        writer.addCard(*card);
        if (row % kProgressEvery == 0) {
            writer.progress(row, total);
        }
    }
    if (outcome.error.isEmpty()) {
        writer.progress(row, std::max(total, row));
    }
}

// The table list goes into the outcome (the card page's search box shows it) before a table is
// read, also when reading it fails.
void ImportWorkbook(const QString& path, ImportWriter& writer, CardImportOutcome& outcome) {
    const std::optional<QStringList> names = WorkbookTableNames(path, &outcome.error);
    if (!names) {
        return;
    }
    outcome.tableNames = *names;
    const QString name = PickWorkbookTable(*names);
    if (name.isEmpty()) {
        outcome.error = TableNotFoundText(QFileInfo(path).fileName());
        return;
    }
    if (auto table = OpenWorkbookTable(path, name, &outcome.error)) {
        ImportTableRows(*table, CardTableKind::WorkbookSheet, writer, outcome);
    }
}

}  // namespace

CardFileKind CardFileKindOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("CMD")) {
        return CardFileKind::CommandFile;
    }
    if (suffix == QLatin1String("DB")) {
        return CardFileKind::TerminalDatabase;
    }
    if (suffix == QLatin1String("MDB")) {
        return CardFileKind::AccessDatabase;
    }
    if (suffix == QLatin1String("XLS") || suffix == QLatin1String("XLSX")) {
        return CardFileKind::Workbook;
    }
    return CardFileKind::Other;
}

CardImportOutcome ImportCards(db::Database& database, const QString& path,
                              const CardImportContext& context) {
    CardImportOutcome outcome;
    const CardFileKind kind = CardFileKindOf(path);
    if (kind == CardFileKind::Other) {
        return outcome;
    }
    ImportWriter writer(database, context, outcome);
    try {
        switch (kind) {
            case CardFileKind::CommandFile:
                ImportCommandFile(path, writer, outcome);
                break;
            case CardFileKind::TerminalDatabase:
                if (auto table = TerminalCardRepository::Open(path, &outcome.error)) {
                    ImportTableRows(*table, CardTableKind::TerminalDatabase, writer, outcome);
                }
                break;
            case CardFileKind::AccessDatabase:
                if (auto table = OpenAccessTable(path, kAccessTable, &outcome.error)) {
                    ImportTableRows(*table, CardTableKind::AccessTable, writer, outcome);
                }
                break;
            case CardFileKind::Workbook:
                ImportWorkbook(path, writer, outcome);
                break;
            case CardFileKind::Other:
                break;
        }
    } catch (const db::DbError& e) {
        outcome.error = e.text();
    }
    writer.finish();
    return outcome;
}

}  // namespace station::cards
