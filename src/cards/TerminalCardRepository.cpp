/*
 * Reads the CardInfo table of a terminal's database file row by row, through a read-only file
 * wrapper. Open() opens the file, checks that the table exists, counts its rows and prepares one
 * SELECT whose column names become the heads. nextRow() then steps that statement until it ends or
 * fails, decoding text cells from GBK bytes.
 */
#include "cards/TerminalCardRepository.h"

#include "cards/CardImportTexts.h"
#include "common/Gbk.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/ForeignFile.h"

namespace station::cards {

namespace {

const QString kTable = QStringLiteral("CardInfo");

// Text and byte columns are fetched as raw bytes and decoded from GBK, so byte columns also come
// out as text. Other values pass through as the statement gives them.
QVariant Cell(const db::Statement& row, int column) {
    const QVariant value = row.value(column);
    const int type = value.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        return FromGbk(row.blob(column));
    }
    return value;
}

}  // namespace

std::unique_ptr<TerminalCardRepository> TerminalCardRepository::Open(const QString& path,
                                                                     QString* error) {
    std::unique_ptr<TerminalCardRepository> table(new TerminalCardRepository);
    // The two try blocks give different texts. A failure to open reports the path plus the
    // reader's text; a failure after opening reports only the reader's text.
    try {
        table->m_file = std::make_unique<db::ForeignFile>(path);
    } catch (const db::DbError& e) {
        if (error) {
            *error = CannotOpenFileText(path) + QLatin1Char('\n') + e.text();
        }
        return nullptr;
    }
    try {
        db::Database& database = table->m_file->database();
        if (!database.findTable(kTable)) {
            if (error) {
                *error = TableNotFoundText(kTable);
            }
            return nullptr;
        }
        // The count comes from its own query before any reading, so it reflects the table as it
        // was at opening.
        table->m_rowCount =
            database.scalar(QStringLiteral("SELECT count(*) FROM CardInfo")).toLongLong();
        table->m_rows.emplace(database.prepare(QStringLiteral("SELECT * FROM CardInfo")));
        for (int column = 0; column < table->m_rows->columnCount(); ++column) {
            table->m_columns << table->m_rows->columnName(column);
        }
    } catch (const db::DbError& e) {
        if (error) {
            *error = e.text();
        }
        return nullptr;
    }
    return table;
}

TerminalCardRepository::~TerminalCardRepository() {
    // The statement is reset first, so it is finalized before the file member closes.
    m_rows.reset();
}

std::optional<QList<QVariant>> TerminalCardRepository::nextRow(QString* error) {
    // m_done latches at the end or after a read error. Later calls then return nullopt without
    // stepping again and leave `error` untouched.
    if (m_done) {
        return std::nullopt;
    }
    try {
        if (!m_rows->step()) {
            m_done = true;
            return std::nullopt;
        }
    } catch (const db::DbError& e) {
        m_done = true;
        if (error) {
            *error = e.text();
        }
        return std::nullopt;
    }
    QList<QVariant> cells;
    cells.reserve(m_columns.size());
    for (int column = 0; column < m_columns.size(); ++column) {
        cells << Cell(*m_rows, column);
    }
    return cells;
}

}  // namespace station::cards
