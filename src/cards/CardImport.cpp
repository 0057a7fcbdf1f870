#include "cards/CardImport.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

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

// Cards handled per transaction: few commits for speed, and the write lock is let go now and
// then so that record ingest on other connections goes on during a long import.
constexpr int kBatchSize = 1000;
// How often progress is told, in cards or lines.
constexpr int kProgressEvery = 256;
// The table of another card system's Access file.
const QString kAccessTable = QStringLiteral("Employee");

// Writes one import: lookups and inserts in batched transactions, the count, cancel and
// progress. Every write that ended without an exception is committed by finish().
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
        open();
        if (!m_cards.hasCard(card.cardId)) {
            m_cards.insertCard(card);
            ++m_outcome.added;
        }
        step();
    }

    // Adds the terminal when no row has its machine code. Throws db::DbError.
    void addTerminal(const devices::DeviceRecord& terminal) {
        if (terminal.machine.isEmpty()) {
            return;  // no terminal without a machine code
        }
        open();
        if (!m_configs.byMachine(terminal.machine)) {
            m_configs.insert(terminal);
            ++m_outcome.terminalsAdded;
        }
        step();
    }

    // Commits what was written since the last commit. When the engine already rolled that back
    // (it does after some errors) or the commit fails, those cards are not counted; an earlier
    // error is kept.
    void finish() {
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
            if (m_outcome.error.isEmpty()) {
                m_outcome.error = e.text();
            }
            dropBatch();
        }
        m_transaction.reset();
    }

private:
    void open() {
        if (!m_transaction) {
            m_transaction.emplace(m_db);
        }
    }

    void step() {
        if (++m_inBatch >= kBatchSize) {
            m_transaction->commit();
            m_transaction.reset();
            m_inBatch = 0;
            m_committedAdded = m_outcome.added;
            m_committedTerminals = m_outcome.terminalsAdded;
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
    std::optional<db::Transaction> m_transaction;
    int m_inBatch = 0;
    int m_committedAdded = 0;
    int m_committedTerminals = 0;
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
