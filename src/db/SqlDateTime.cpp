/*
 * Converts between stored date-time text and wall-clock QDateTimes kept under Qt::UTC. Both
 * parsers end in WallClock, so every valid result they return has the same zone and compares and
 * subtracts without daylight-saving shifts; ToSqlDateTime writes back the date and time the value
 * shows.
 */
#include "db/SqlDateTime.h"

#include <QRegularExpression>

namespace station::db {

QDateTime WallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime WallClock(const QDateTime& value) {
    // Takes the date and time the value shows in its own zone, so a local 14:30 becomes 14:30 UTC
    // rather than its UTC instant.
    return value.isValid() ? WallClock(value.date(), value.time()) : QDateTime();
}

QDateTime ZeroDateTime() {
    return WallClock(QDate(1899, 12, 30), QTime(0, 0, 0));
}

QString ToSqlDateTime(const QDateTime& value) {
    return value.toString(QString::fromLatin1(kSqlDateTimeFormat));
}

QDateTime FromSqlDateTime(const QString& text) {
    // Blanks around the text are allowed, the time and its seconds are optional, and month, day
    // and hour may have one digit; no time reads as midnight.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time = m.capturedLength(4) == 0
                           ? QTime(0, 0, 0)
                           : QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                   m.capturedLength(6) ? m.captured(6).toInt() : 0);
    // Out-of-range parts such as month 13 or hour 25 make QDate or QTime invalid, and the whole
    // text is rejected.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return WallClock(date, time);
}

QDateTime FromCanonicalDateTime(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(m.captured(2), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid() ? WallClock(date, time) : QDateTime();
}

}  // namespace station::db
