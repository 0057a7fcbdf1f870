#include "reports/RecordsRepository.h"

#include "db/Database.h"

namespace station::reports {

namespace {

const QString kDetailColumns =
    QStringLiteral("ID, CardID, PlateNo, IoDate, Addr, IoState, AddrName, Machine, img1");

QString ColumnName(DetailColumn column) {
    switch (column) {
        case DetailColumn::Id:
            return QStringLiteral("ID");
        case DetailColumn::CardId:
            return QStringLiteral("CardID");
        case DetailColumn::PlateNo:
            return QStringLiteral("PlateNo");
        case DetailColumn::IoDate:
            return QStringLiteral("IoDate");
        case DetailColumn::Addr:
            return QStringLiteral("Addr");
        case DetailColumn::IoState:
            return QStringLiteral("IoState");
    }
    return QStringLiteral("ID");
}

// A shift is found fastest through the time index; a day or more reads faster by plate, as the
// rows then come in plate order and need no sorting.
bool IsLongRange(const RecordFilter& filter) {
    return filter.start.secsTo(filter.end) >= 24 * 3600;
}

}  // namespace

QString FilterClause(const RecordFilter& filter, QVariantList* values, bool byPlateIndex) {
    QString clause = byPlateIndex ? QStringLiteral("+IoDate >= CDate(?) AND +IoDate <= CDate(?)")
                                  : QStringLiteral("IoDate >= CDate(?) AND IoDate <= CDate(?)");
    *values << filter.start << filter.end;
    if (!filter.plateText.isEmpty()) {
        clause += QStringLiteral(" AND PlateNo LIKE ?");
        *values << QString(QLatin1Char('%') + filter.plateText + QLatin1Char('%'));
    }
    if (filter.addr) {
        clause += QStringLiteral(" AND Addr = ?");
        *values << *filter.addr;
    }
    return clause;
}

QString RecordsRepository::detailSql(const DetailQuery& query, bool countOnly,
                                     QVariantList* values) const {
    // Ties of plate and time are broken as the plate index orders them, so a long range is read
    // through that index in order and its first rows come without sorting the whole result.
    const QString order = query.orderBy  ? ColumnName(*query.orderBy) + QStringLiteral(", ID")
                          : query.filter ? QStringLiteral("PlateNo, IoDate, CardID, ID")
                                         : QStringLiteral("ID DESC");
    QString rows;
    if (query.filter) {
        // Counting is fastest through the time index; reading in order through the plate index,
        // which the planner takes for the order once the time index is out of play. No index is
        // named: a file not yet upgraded by this build has no plate index and reads without it.
        const bool byPlate = !countOnly && !query.orderBy && IsLongRange(*query.filter);
        rows = QStringLiteral("SELECT %1 FROM IoData WHERE %2")
                   .arg(countOnly ? QStringLiteral("count(*)") : kDetailColumns,
                        FilterClause(*query.filter, values, byPlate));
    } else {
        // The newest records; a clicked title orders these 50 again by its column.
        rows = QStringLiteral("SELECT %1 FROM IoData").arg(kDetailColumns);
        const QString limited =
            QStringLiteral("%1 ORDER BY %2 LIMIT %3").arg(rows, order).arg(kNewestCount);
        return countOnly ? QStringLiteral("SELECT count(*) FROM (%1)").arg(limited) : limited;
    }
    if (countOnly) {
        return rows;
    }
    return rows + QStringLiteral(" ORDER BY ") + order;
}

qint64 RecordsRepository::detailCount(const DetailQuery& query) {
    QVariantList values;
    return m_db.scalar(detailSql(query, true, &values), values).toLongLong();
}

db::Statement RecordsRepository::detailCursor(const DetailQuery& query) {
    QVariantList values;
    db::Statement statement = m_db.prepare(detailSql(query, false, &values));
    statement.bindAll(values);
    return statement;
}

DetailRow RecordsRepository::ReadDetailRow(const db::Statement& row) {
    DetailRow r;
    r.id = row.integer(0);
    r.cardId = row.text(1);
    r.plateNo = row.text(2);
    r.ioDate = row.dateTime(3);
    r.addr = int(row.integer(4));
    r.ioState = row.text(5);
    r.addrName = row.text(6);
    r.machine = row.text(7);
    r.img1 = row.text(8);
    return r;
}

QList<DetailRow> RecordsRepository::detailRows(const DetailQuery& query) {
    db::Statement cursor = detailCursor(query);
    QList<DetailRow> rows;
    while (cursor.step()) {
        rows << ReadDetailRow(cursor);
    }
    return rows;
}

void RecordsRepository::deleteRecords(const QList<qint64>& ids) {
    db::Transaction transaction(m_db);
    db::Statement remove = m_db.prepare(QStringLiteral("DELETE FROM IoData WHERE ID = ?"));
    for (qint64 id : ids) {
        remove.bind(1, id);
        remove.execute();
        remove.reset();
    }
    transaction.commit();
}

QList<SummaryRow> RecordsRepository::summary(const RecordFilter& filter) {
    QVariantList values;
    const QString where = FilterClause(filter, &values, IsLongRange(filter));
    // First and Last follow the running number, so they are the first and last arrivals.
    db::Statement groups = m_db.prepare(
        QStringLiteral("SELECT PlateNo, First(CardID, ID), First(IoDate, ID), Last(IoDate, ID), "
                       "count(*) FROM IoData WHERE %1 GROUP BY PlateNo ORDER BY PlateNo")
            .arg(where));
    groups.bindAll(values);
    QList<SummaryRow> rows;
    qint64 total = 0;
    while (groups.step()) {
        SummaryRow row;
        row.id = rows.size() + 1;
        row.plateNo = groups.text(0);
        row.cardId = groups.text(1);
        row.firstSwipe = groups.dateTime(2);
        row.lastSwipe = groups.dateTime(3);
        row.swipeCount = groups.integer(4);
        total += row.swipeCount;
        rows << row;
    }
    SummaryRow totalRow;
    totalRow.id = rows.size() + 1;
    totalRow.plateNo = QStringLiteral("合计");
    totalRow.firstSwipe = filter.start;
    totalRow.lastSwipe = filter.end;
    totalRow.swipeCount = total;
    totalRow.isTotal = true;
    rows << totalRow;
    return rows;
}

std::optional<int> RecordsRepository::deviceAddr(qint64 configId) {
    const QVariant addr =
        m_db.scalar(QStringLiteral("SELECT Addr FROM Config WHERE ID = ?"), {configId});
    return addr.isValid() ? std::optional<int>(addr.toInt()) : std::nullopt;
}

std::optional<qint64> RecordsRepository::deviceIdByName(const QString& name) {
    const QVariant id = m_db.scalar(
        QStringLiteral("SELECT ID FROM Config WHERE Name = ? ORDER BY ID LIMIT 1"), {name});
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

std::optional<std::pair<QString, QString>> RecordsRepository::deviceShifts(qint64 configId) {
    db::Statement row =
        m_db.prepare(QStringLiteral("SELECT Class1, Class2 FROM Config WHERE ID = ?"));
    row.bind(1, configId);
    if (!row.step()) {
        return std::nullopt;
    }
    return std::make_pair(row.text(0), row.text(1));
}

}  // namespace station::reports
