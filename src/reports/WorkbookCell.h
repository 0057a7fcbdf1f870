#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace station::reports {

// One cell of a row, sorted out once from the caller's QVariant so that every writer treats
// values alike.
struct WorkbookCell {
    enum class Kind { Empty, Text, Integer, Real, DateTime };

    Kind kind = Kind::Empty;
    QString text;
    qint64 integer = 0;
    double real = 0;
    QDateTime dateTime;

    // Accepts QString (text), the integral types (integer), double and float (real), QDateTime
    // (date-time; an invalid one is an empty cell) and a null QVariant (empty). Anything else is
    // refused: false, and *typeName names the type.
    static bool FromVariant(const QVariant& value, WorkbookCell* cell, QString* typeName);

    static WorkbookCell Text(const QString& text);

    // Rough width in character cells as a spreadsheet shows it (CJK counts two), for columns.
    int displayWidth() const;
};

// The 1900-system serial of a wall-clock date-time: days since 1899-12-30 plus the fraction of
// the day, to the whole second as the station keeps times. Time zones play no part.
double SpreadsheetSerial(const QDateTime& value);

// The number format both workbook writers give date-time cells.
inline constexpr char kDateTimeFormat[] = "yyyy-mm-dd hh:mm:ss";

}  // namespace station::reports
