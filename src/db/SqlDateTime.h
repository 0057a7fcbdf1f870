#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace station::db {

// Date-times are stored as text "yyyy-MM-dd HH:mm:ss" so that text order is time order.
inline constexpr const char* kSqlDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Stored times are wall-clock texts without a zone. In memory they are QDateTimes of this date
// and time under Qt::UTC, which has no gaps or repeats: under the machine's local zone a time
// inside a daylight-saving jump would be invalid, and spans across one would be off by an hour.
QDateTime WallClock(const QDate& date, const QTime& time);
// The date and time a value shows on its own clock, as a wall-clock value; invalid stays invalid.
QDateTime WallClock(const QDateTime& value);

// The zero date-time, 30 December 1899 00:00:00, which callers treat as "no time".
QDateTime ZeroDateTime();

// Canonical storage text of a date-time (its date and time as shown, no zone); empty for an
// invalid value.
QString ToSqlDateTime(const QDateTime& value);

// Parses the canonical text; also accepts a date alone ("yyyy-MM-dd", midnight) and one-digit
// month, day and hour parts as an operator may type them. Invalid text gives an invalid QDateTime.
// The result is a wall-clock value.
QDateTime FromSqlDateTime(const QString& text);

// Parses exactly the canonical text "yyyy-MM-dd HH:mm:ss" into a wall-clock value; anything else
// gives an invalid QDateTime.
QDateTime FromCanonicalDateTime(const QString& text);

}  // namespace station::db
