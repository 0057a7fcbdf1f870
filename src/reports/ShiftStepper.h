#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

namespace station::reports {

// The time range of a record page as its four pickers hold it.
struct ShiftRange {
    QDate date1;
    QTime time1;
    QDate date2;
    QTime time2;
    bool operator==(const ShiftRange&) const = default;
};

enum class ShiftArrow { Up, Down };

// A shift start ("07:00") as a time of day; none with an error text when it is no time (for
// instance the empty shifts of "[全部]").
std::optional<QTime> ShiftTime(const QString& text, QString* error);

// The detail page's arrows: the start and end are compared with the shift starts as "hh:mm".
std::optional<ShiftRange> StepDetailShift(ShiftArrow arrow, const ShiftRange& range,
                                          const QString& morningStart, const QString& eveningStart,
                                          QString* error);

// The summary page's arrows: only the start is compared, as an exact time of day.
std::optional<ShiftRange> StepSummaryShift(ShiftArrow arrow, const ShiftRange& range,
                                           const QString& morningStart, const QString& eveningStart,
                                           QString* error);

}  // namespace station::reports
