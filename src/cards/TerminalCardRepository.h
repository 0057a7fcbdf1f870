#pragma once

#include <memory>
#include <optional>

#include "cards/ImportTable.h"
#include "db/Statement.h"

namespace station::db {
class ForeignFile;
}

namespace station::cards {

// The card table CardInfo of a terminal's SQLite file, read whole and read-only
// (db::ForeignFile): nothing is written to the file or beside it. Texts are the terminal's GBK
// bytes; integers come as qint64, reals as double, NULL as an empty cell.
class TerminalCardRepository final : public ImportTable {
public:
    // Nullptr and `error` when the file cannot be opened or has no table CardInfo.
    static std::unique_ptr<TerminalCardRepository> Open(const QString& path, QString* error);
    ~TerminalCardRepository() override;

    QStringList columns() const override { return m_columns; }
    std::optional<qint64> rowCount() const override { return m_rowCount; }
    std::optional<QList<QVariant>> nextRow(QString* error) override;

private:
    TerminalCardRepository() = default;

    std::unique_ptr<db::ForeignFile> m_file;
    std::optional<db::Statement> m_rows;  // finalized before m_file closes
    QStringList m_columns;
    qint64 m_rowCount = 0;
    bool m_done = false;
};

}  // namespace station::cards
