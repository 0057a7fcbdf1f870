#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace station::reports {

// What the record pages search: a time range with both ends included, optionally a part of a
// plate number and one device number.
struct RecordFilter {
    QDateTime start;
    QDateTime end;
    QString plateText;        // empty: every plate
    std::optional<int> addr;  // none: every terminal ("[全部]")
};

}  // namespace station::reports
