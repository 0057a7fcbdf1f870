#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

namespace station {

// The station's date-time text: "yyyy-MM-dd HH:mm:ss", the date alone at exactly midnight.
QString DateTimeText(const QDateTime& value);

// A terminal's 14-digit "yyyyMMddhhmmss" text as a date-time; anything that is not such a time
// gives the zero date-time (1899-12-30 00:00:00), which callers treat as no time. The result is a
// wall-clock value (db::WallClock), whatever the machine's time zone.
QDateTime ParseCompactTime(const QString& text);

// The n-th field of `text` split at `delimiter`, counted from 0; a negative n counts from the
// end (-1 is the last). A field that does not exist is empty.
QString FieldAt(const QString& text, int n, QChar delimiter);

// Four decimal numbers 0..255 without leading zeros, separated by dots, and nothing else (no
// blank, no line end).
bool IsDottedIPv4(const QString& text);

// The question before the current record of a grid is deleted.
QString DeleteCurrentQuestion();
// The question before `count` chosen records are deleted at once.
QString DeleteRowsQuestion(int count);
// Why a file could not be written: its path in the platform's form and the system's reason.
QString CannotWriteFileText(const QString& path, const QString& reason);

}  // namespace station
