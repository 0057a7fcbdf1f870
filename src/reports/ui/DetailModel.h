#pragma once

#include <QList>
#include <memory>

class QTimer;

#include "reports/RecordsRepository.h"
#include "reports/ui/RecordTableModel.h"

namespace station::reports::ui {

// The rows of the detail grid (qyDetail), read lazily: the row count comes from the engine at
// once, the rows themselves through one forward cursor in chunks as the view scrolls, so a
// result of a million rows shows its first rows without reading them all and holds only what
// has been scrolled to. An open cursor holds the engine's read snapshot, so it is let go when
// its last row is read, when the query changes, when suspendReading() is called and after
// kIdleMs without reading; reading on then opens it anew and skips the rows already read.
// Columns: ID, "卡号", "车号", "时间", "机号", "状态".
class DetailModel : public RecordTableModel {
    Q_OBJECT
public:
    enum Column { ColumnId, ColumnCardId, ColumnPlateNo, ColumnIoDate, ColumnAddr, ColumnIoState };
    static constexpr int kChunk = 200;
    static constexpr int kIdleMs = 30000;

    explicit DetailModel(RecordsRepository& records, QObject* parent = nullptr);
    ~DetailModel() override;

    static DetailColumn fieldOf(int column);

    // Opens the query: counts its rows and reads the first chunk. Throws db::DbError, after
    // which the model is closed.
    void setQuery(const DetailQuery& query);
    // No query, no rows.
    void close();
    bool isOpen() const { return m_open; }
    const DetailQuery& query() const { return m_query; }
    // Rows of the whole result, read or not.
    qint64 totalCount() const { return m_total; }
    // A row read already (row < rowCount()).
    const DetailRow& row(int row) const { return m_rows.at(row); }
    // Reads on until `row` has been read or the result ends; false when it does not exist.
    bool fetchUpTo(int row);
    // Lets go of the cursor (rows read stay); the next fetch opens it again where it was.
    void suspendReading();
    // Whether a cursor is open in the engine right now.
    bool isReading() const { return m_cursor != nullptr; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A chunk could not be read; the rows read so far stay, the rest is given up.
    void readFailed(const QString& text);

private:
    struct Cursor;
    // Reads up to `count` rows into a list; ends the cursor at the result's end. Throws.
    QList<DetailRow> readChunk(int count);
    // Opens the cursor again after a suspension, past the rows read. Throws.
    void resumeReading();

    RecordsRepository& m_records;
    DetailQuery m_query;
    bool m_open = false;
    qint64 m_total = 0;
    QList<DetailRow> m_rows;
    std::unique_ptr<Cursor> m_cursor;
    bool m_suspended = false;  // rows are left to read, with the cursor let go
    QTimer* m_idle = nullptr;
};

}  // namespace station::reports::ui
