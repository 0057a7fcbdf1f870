/*
 * Formats and parses the station's date-time texts, checks dotted IPv4 text, picks delimited
 * fields and builds the confirmation and error messages; each function stands alone.
 */
#include "common/TextHelpers.h"

#include <QDir>
#include <QRegularExpression>

#include "db/SqlDateTime.h"

namespace station {

QString DateTimeText(const QDateTime& value) {
    // Any value at exactly 00:00:00 prints only as yyyy-MM-dd.
    if (value.time() == QTime(0, 0)) {
        return value.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime ParseCompactTime(const QString& text) {
    // Only the first 14 characters are checked and used; anything after them is ignored, and
    // non-ASCII digits such as full-width ones are refused.
    const QString digits = text.left(14);
    bool allDigits = digits.size() == 14;
    for (const QChar c : digits) {
        allDigits = allDigits && c.isDigit() && c.unicode() < 128;
    }
    if (!allDigits) {
        return db::ZeroDateTime();
    }
    auto part = [&digits](int from, int length) { return digits.mid(from, length).toInt(); };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(8, 2), part(10, 2), part(12, 2));
    // Out-of-range parts, e.g. month 13 or hour 24, make the date or time invalid and so give the
    // zero date-time.
    if (!date.isValid() || !time.isValid()) {
        return db::ZeroDateTime();
    }
    return db::WallClock(date, time);
}

bool IsDottedIPv4(const QString& text) {
    // \A and \z: "$" would also match before a final line end.
    static const QRegularExpression kDotted(QStringLiteral(
        R"(\A(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}\z)"));
    return kDotted.match(text).hasMatch();
}

QString FieldAt(const QString& text, int n, QChar delimiter) {
    const QStringList fields = text.split(delimiter);
    // For n = -1 and three fields the index is 2; split keeps empty fields, so "a,,b" has three.
    const qsizetype index = n < 0 ? fields.size() + n : n;
    if (index < 0 || index >= fields.size()) {
        return {};
    }
    return fields.at(index);
}

QString DeleteCurrentQuestion() {
    return QStringLiteral("确定要删除当前记录?");
}

QString DeleteRowsQuestion(int count) {
    return QStringLiteral("确定要删除这 %1 条记录?").arg(count);
}

QString CannotWriteFileText(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace station
