/*
 * Parses shift-start texts into times of day and steps a record page's range one shift back (Up)
 * or forward (Down). It moves between the day shift, morning to evening of one date, and the night
 * shift, evening of one date to morning of the next. Both steppers first parse both shift starts
 * and give none with the parse error when either fails. The detail stepper finds the current shift
 * by comparing the pickers' times, as "HH:mm" text, with the start strings as given. The summary
 * stepper compares the start time with the parsed times.
 */
#include "reports/ShiftStepper.h"

#include <QRegularExpression>

namespace station::reports {

std::optional<QTime> ShiftTime(const QString& text, QString* error) {
    // Hours and minutes take one or two digits, seconds are optional and surrounding spaces are
    // allowed, so " 7:5 " is 07:05:00; a match such as "25:00" still fails because QTime rejects
    // it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    const QTime time = m.hasMatch() ? QTime(m.captured(1).toInt(), m.captured(2).toInt(),
                                            m.capturedLength(3) ? m.captured(3).toInt() : 0)
                                    : QTime();
    if (!time.isValid()) {
        // error may be null; then only none is returned.
        if (error) {
            *error = QStringLiteral("'%1' is not a valid time").arg(text);
        }
        return std::nullopt;
    }
    return time;
}

namespace {
std::optional<std::pair<QTime, QTime>> ShiftTimes(const QString& morningStart,
                                                  const QString& eveningStart, QString* error) {
    const auto morning = ShiftTime(morningStart, error);
    // The evening start is parsed only when the morning one succeeded, so *error names the first
    // bad text.
    const auto evening = morning ? ShiftTime(eveningStart, error) : std::nullopt;
    if (!morning || !evening) {
        return std::nullopt;
    }
    return std::make_pair(*morning, *evening);
}
}  // namespace

std::optional<ShiftRange> StepDetailShift(ShiftArrow arrow, const ShiftRange& range,
                                          const QString& morningStart, const QString& eveningStart,
                                          QString* error) {
    const auto shifts = ShiftTimes(morningStart, eveningStart, error);
    if (!shifts) {
        return std::nullopt;
    }
    const QTime morning = shifts->first;
    const QTime evening = shifts->second;
    const auto hhmm = [](const QTime& t) { return t.toString(QStringLiteral("HH:mm")); };
    const QString start = hhmm(range.time1);
    const QString end = hhmm(range.time2);
    ShiftRange next = range;
    if (arrow == ShiftArrow::Up) {
        // Up from a day shift starting on day D gives the night shift from the evening of D-1 to
        // the morning of D; any other start gives the day shift of date1.
        if (start == morningStart) {
            next.time1 = evening;
            next.time2 = morning;
            next.date1 = range.date1.addDays(-1);
            next.date2 = next.date1.addDays(1);
        } else {
            next.time1 = morning;
            next.time2 = evening;
            next.date2 = range.date1;
        }
    } else if (end == eveningStart) {
        next.time1 = evening;
        next.time2 = morning;
        next.date2 = range.date2.addDays(1);
        next.date1 = next.date2.addDays(-1);
    } else if (end == morningStart) {
        next.time1 = morning;
        next.time2 = evening;
        next.date1 = range.date2;
    } else {
        next.time1 = morning;
        next.time2 = evening;
        next.date2 = range.date1;
    }
    return next;
}

std::optional<ShiftRange> StepSummaryShift(ShiftArrow arrow, const ShiftRange& range,
                                           const QString& morningStart, const QString& eveningStart,
                                           QString* error) {
    const auto shifts = ShiftTimes(morningStart, eveningStart, error);
    if (!shifts) {
        return std::nullopt;
    }
    const QTime morning = shifts->first;
    const QTime evening = shifts->second;
    ShiftRange next = range;
    if (arrow == ShiftArrow::Up) {
        // An exact QTime comparison: a picker holding 07:00:30 does not equal a morning start of
        // 07:00.
        if (range.time1 == morning) {
            next.time1 = evening;
            next.time2 = morning;
            next.date1 = range.date1.addDays(-1);
            next.date2 = next.date1.addDays(1);
        } else {
            next.time1 = morning;
            next.time2 = evening;
            next.date2 = range.date1;
        }
    } else if (range.time1 == morning) {
        next.time1 = evening;
        next.time2 = morning;
        next.date2 = range.date1.addDays(1);
    } else if (range.time1 == evening) {
        next.time1 = morning;
        next.time2 = evening;
        next.date1 = range.date1.addDays(1);
    } else {
        next.time1 = morning;
        next.time2 = evening;
        next.date2 = range.date1;
    }
    return next;
}

}  // namespace station::reports
