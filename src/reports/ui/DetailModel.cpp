/*
 * Table model that reads a detail query's rows in chunks as the view scrolls. setQuery counts the
 * rows, opens a cursor and reads the first chunk. fetchMore reads later chunks, and fetchUpTo
 * pulls chunks until a given row is held. After kIdleMs without a read, the timer drops the cursor
 * and marks reading suspended; the next read reopens the query and skips the rows already held.
 * m_total starts as the count and becomes the rows read once the cursor ends.
 */
#include "reports/ui/DetailModel.h"

#include <QTimer>

#include "db/DbError.h"
#include "db/Statement.h"

namespace station::reports::ui {

// While m_cursor holds one, the query stays open.
struct DetailModel::Cursor {
    db::Statement statement;
};

DetailModel::DetailModel(RecordsRepository& records, QObject* parent)
    : RecordTableModel({QStringLiteral("ID"), QStringLiteral("卡号"), QStringLiteral("车号"),
                        QStringLiteral("时间"), QStringLiteral("机号"), QStringLiteral("状态")},
                       parent),
      m_records(records) {
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(kIdleMs);
    connect(m_idle, &QTimer::timeout, this, &DetailModel::suspendReading);
}

DetailModel::~DetailModel() = default;

// Any column not listed, ColumnId included, maps to Id.
DetailColumn DetailModel::fieldOf(int column) {
    switch (column) {
        case ColumnCardId:
            return DetailColumn::CardId;
        case ColumnPlateNo:
            return DetailColumn::PlateNo;
        case ColumnIoDate:
            return DetailColumn::IoDate;
        case ColumnAddr:
            return DetailColumn::Addr;
        case ColumnIoState:
            return DetailColumn::IoState;
        default:
            return DetailColumn::Id;
    }
}

void DetailModel::setQuery(const DetailQuery& query) {
    beginResetModel();
    m_cursor.reset();
    m_suspended = false;
    m_rows.clear();
    m_total = 0;
    m_open = false;
    m_query = query;
    // On a database error the model is emptied and its reset ended before the error is passed on.
    try {
        m_total = m_records.detailCount(query);
        m_cursor = std::make_unique<Cursor>(Cursor{m_records.detailCursor(query)});
        m_open = true;
        m_rows = readChunk(kChunk);
    } catch (const db::DbError&) {
        m_idle->stop();
        m_cursor.reset();
        m_rows.clear();
        m_total = 0;
        m_open = false;
        endResetModel();
        throw;
    }
    endResetModel();
}

void DetailModel::close() {
    beginResetModel();
    m_idle->stop();
    m_cursor.reset();
    m_suspended = false;
    m_rows.clear();
    m_total = 0;
    m_open = false;
    endResetModel();
}

// Keeps the rows read so far. m_suspended is set only when a cursor was open, so a finished query
// is never reopened.
void DetailModel::suspendReading() {
    m_idle->stop();
    if (m_cursor) {
        m_cursor.reset();
        m_suspended = true;
    }
}

// If the query now yields fewer rows than are held, the cursor is dropped, and the next readChunk
// ends the data there.
void DetailModel::resumeReading() {
    m_suspended = false;
    m_cursor = std::make_unique<Cursor>(Cursor{m_records.detailCursor(m_query)});
    for (qint64 skipped = 0; skipped < m_rows.size(); ++skipped) {
        if (!m_cursor->statement.step()) {
            m_cursor.reset();
            return;
        }
    }
}

QList<DetailRow> DetailModel::readChunk(int count) {
    if (!m_cursor && m_suspended) {
        resumeReading();
    }
    QList<DetailRow> chunk;
    // At the counted end, read on to hear the end (or rows stored since the count).
    while (m_cursor && (chunk.size() < count || m_rows.size() + chunk.size() >= m_total)) {
        if (!m_cursor->statement.step()) {
            m_cursor.reset();  // the end: the engine lets go of the result
            break;
        }
        chunk << RecordsRepository::ReadDetailRow(m_cursor->statement);
    }
    if (m_cursor) {
        m_idle->start();
    } else {
        m_idle->stop();
        // Rows stored or deleted since the count: the rows read are the truth.
        m_total = m_rows.size() + chunk.size();
    }
    return chunk;
}

bool DetailModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && (m_cursor != nullptr || m_suspended);
}

void DetailModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    QList<DetailRow> chunk;
    try {
        chunk = readChunk(kChunk);
    } catch (const db::DbError& error) {
        // Fetching stops for good: the total shrinks to the rows held, and no rows are inserted.
        m_cursor.reset();
        m_suspended = false;
        m_total = m_rows.size();
        emit readFailed(error.text());
        return;
    }
    if (chunk.isEmpty()) {
        return;
    }
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(chunk.size()) - 1);
    m_rows << chunk;
    endInsertRows();
}

// A negative row reads nothing; a row past the data's end reads everything. Both give false.
bool DetailModel::fetchUpTo(int row) {
    while (row >= m_rows.size() && canFetchMore({})) {
        fetchMore({});
    }
    return row >= 0 && row < m_rows.size();
}

int DetailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DetailModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole) {
        return {};
    }
    const DetailRow& r = m_rows.at(index.row());
    switch (index.column()) {
        case ColumnId:
            return r.id;
        case ColumnCardId:
            return r.cardId;
        case ColumnPlateNo:
            return r.plateNo;
        case ColumnIoDate:
            return TimeText(r.ioDate);
        case ColumnAddr:
            return r.addr;
        case ColumnIoState:
            return r.ioState;
        default:
            return {};
    }
}

}  // namespace station::reports::ui
