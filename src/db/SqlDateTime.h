#pragma once

#include <QDateTime>
#include <QString>

namespace station::db {

// Date-times are stored as text "yyyy-MM-dd HH:mm:ss" so that text order is time order.
inline constexpr const char* kSqlDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The zero date-time, 30 December 1899 00:00:00, which callers treat as "no time".
QDateTime ZeroDateTime();

// Canonical storage text of a date-time (local time, no zone).
QString ToSqlDateTime(const QDateTime& value);

// Parses the canonical text; also accepts a date alone ("yyyy-MM-dd", midnight) and one-digit
// month, day and hour parts as an operator may type them. Invalid text gives an invalid QDateTime.
QDateTime FromSqlDateTime(const QString& text);

}  // namespace station::db
