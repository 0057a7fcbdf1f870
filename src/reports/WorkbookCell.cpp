/*
 * Sorts a QVariant into one of the cell kinds the workbook writers accept, estimates a cell's
 * shown width for column sizing, and converts date-times to spreadsheet serial numbers.
 */
#include "reports/WorkbookCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace station::reports {

bool WorkbookCell::FromVariant(const QVariant& value, WorkbookCell* cell, QString* typeName) {
    *cell = WorkbookCell();
    // The cell is reset first, so a reused cell keeps nothing from its previous value; a null or
    // invalid QVariant leaves it empty and is accepted.
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    switch (value.metaType().id()) {
        case QMetaType::QString:
            cell->kind = Kind::Text;
            cell->text = value.toString();
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::SChar:
        case QMetaType::UChar:
            cell->kind = Kind::Integer;
            cell->integer = value.toLongLong();
            return true;
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // typeName then carries the value too, so the message shows the refused number.
            if (v > qulonglong(std::numeric_limits<qint64>::max())) {
                // Cannot be kept as a signed 64-bit value: report instead of wrapping.
                *typeName = QStringLiteral("%1 (qulonglong)").arg(v);
                return false;
            }
            cell->kind = Kind::Integer;
            cell->integer = qint64(v);
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            cell->kind = Kind::Real;
            cell->real = value.toDouble();
            return true;
        case QMetaType::QDateTime:
            cell->dateTime = value.toDateTime();
            // An invalid date-time keeps the Empty kind.
            if (cell->dateTime.isValid()) {
                cell->kind = Kind::DateTime;
            }
            return true;
        // Every other type, such as bool or QDate, is refused.
        default:
            *typeName = QString::fromLatin1(value.typeName());
            return false;
    }
}

WorkbookCell WorkbookCell::Text(const QString& text) {
    WorkbookCell cell;
    cell.kind = Kind::Text;
    cell.text = text;
    return cell;
}

int WorkbookCell::displayWidth() const {
    switch (kind) {
        case Kind::Empty:
            return 0;
        case Kind::Text: {
            int width = 0;
            for (const QChar c : text) {
                // Characters from U+2E80 up count two: "车A1" gives 2 + 1 + 1 = 4.
                width += c.unicode() >= 0x2E80 && !c.isLowSurrogate() ? 2 : 1;
            }
            return width;
        }
        case Kind::Integer: {
            // The sign counts as one: -1234 starts at 2 and gains one per division until 0, giving
            // 5; 0 gives 1.
            int digits = integer < 0 ? 2 : 1;
            for (qint64 v = integer / 10; v != 0; v /= 10) {
                ++digits;
            }
            return digits;
        }
        case Kind::Real: {
            const double magnitude = std::fabs(real);
            // 123.5 has 3 whole digits and gives 7; magnitudes below 1 give 5; the result never
            // exceeds 20.
            const int whole = magnitude >= 1 ? int(std::log10(magnitude)) + 1 : 1;
            return std::min(whole + 4, 20);
        }
        case Kind::DateTime:
            // 19 is the length of a value shown in kDateTimeFormat.
            return 19;
    }
    return 0;
}

double SpreadsheetSerial(const QDateTime& value) {
    static const QDate kEpoch(1899, 12, 30);
    const qint64 days = kEpoch.daysTo(value.date());
    // Milliseconds are dropped by the integer division; two days after the epoch at 06:00:00 gives
    // 2.25.
    const int seconds = value.time().msecsSinceStartOfDay() / 1000;
    return double(days) + double(seconds) / 86400.0;
}

}  // namespace station::reports
