#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "db/Statement.h"
#include "reports/RecordFilter.h"

namespace station::db {
class Database;
}

namespace station::reports {

// One swipe record as the detail page shows it.
struct DetailRow {
    qint64 id = 0;
    QString cardId;
    QString plateNo;
    QDateTime ioDate;
    int addr = 0;
    QString ioState;
    QString addrName;
    QString machine;
    QString img1;
};

// One row of the trip summary; the total row has plate "合计" and no card.
struct SummaryRow {
    qint64 id = 0;  // position in the result, from 1
    QString plateNo;
    QString cardId;
    QDateTime firstSwipe;  // the group's first swipe; the range's start in the total row
    QDateTime lastSwipe;   // the group's last swipe; the range's end in the total row
    qint64 swipeCount = 0;
    bool isTotal = false;
};

// Columns the detail view may be ordered by.
enum class DetailColumn { Id, CardId, PlateNo, IoDate, Addr, IoState };

// Which records the detail view shows and in what order: a search (ordered by plate and time
// unless a column was clicked), or the newest 50 stored (then ordered by the clicked column,
// ascending, still 50 rows).
struct DetailQuery {
    std::optional<RecordFilter> filter;   // none: the newest-50 view
    std::optional<DetailColumn> orderBy;  // none: the view's own order
};

// The SQL of the record pages. Every value is bound (the plate text is a LIKE parameter, so
// quotes in it are harmless). Throws db::DbError.
class RecordsRepository {
public:
    static constexpr int kNewestCount = 50;

    explicit RecordsRepository(db::Database& database) : m_db(database) {}

    qint64 detailCount(const DetailQuery& query);
    // A forward cursor over the rows of the query; read it in chunks as the grid needs them.
    db::Statement detailCursor(const DetailQuery& query);
    static DetailRow ReadDetailRow(const db::Statement& row);
    // All rows, for exports.
    QList<DetailRow> detailRows(const DetailQuery& query);
    void deleteRecords(const QList<qint64>& ids);

    // Per-plate rows in plate order, then the total row last.
    QList<SummaryRow> summary(const RecordFilter& filter);

    // The device number of a Config row, or none when the row is missing.
    std::optional<int> deviceAddr(qint64 configId);
    // The Config ID of the device of that name (first one), or none.
    std::optional<qint64> deviceIdByName(const QString& name);
    // Shift starts of a Config row ("hh:mm"), or none when the row is missing.
    std::optional<std::pair<QString, QString>> deviceShifts(qint64 configId);

private:
    QString detailSql(const DetailQuery& query, bool countOnly, QVariantList* values) const;

    db::Database& m_db;
};

// The WHERE clause of a filter with its values appended to `values`. `byPlateIndex` keeps the
// engine off the time index, so that a long range is read through the plate index in order.
QString FilterClause(const RecordFilter& filter, QVariantList* values, bool byPlateIndex = false);

}  // namespace station::reports
