#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

// Rows like a trip export: every cell kind, Chinese, texts that need quoting, texts that look
// like numbers, empty cells in the middle, unique long texts (a large string table).
namespace station::test {

inline const QDateTime kLastSecondOfJanuary(QDate(2024, 1, 31), QTime(23, 59, 59));

inline QStringList SampleHeaders() {
    return {QStringLiteral("序号"), QStringLiteral("车牌"),     QStringLiteral("司机"),
            QStringLiteral("卡号"), QStringLiteral("刷卡时间"), QStringLiteral("趟数"),
            QStringLiteral("重量"), QStringLiteral("备注"),     QStringLiteral("说明"),
            QStringLiteral("金额")};
}

inline QVariantList SampleRow(int i) {
    static const QString kNames = QStringLiteral("张王李赵刘陈杨黄周吴");
    QString driver = kNames.mid(i % 10, 1) + QStringLiteral("师傅");
    if (i % 17 == 0) {
        driver = QStringLiteral("张三, \"老张\"\n夜班");
    }
    return {
        i + 1,
        QStringLiteral("京A%1").arg(10000 + i * 7, 5, 10, QLatin1Char('0')),
        driver,
        QStringLiteral("%1").arg(i * 13, 8, 10, QLatin1Char('0')),
        kLastSecondOfJanuary.addSecs(-qint64(i) * 37 * 60),
        qint64(i % 9),
        i * 0.25 + 10.5,
        i % 2 == 0 ? QVariant(QStringLiteral("备注 %1").arg(i)) : QVariant(),
        QStringLiteral("运输车记数系统第%1条记录——砂石土方运输，Größe café").arg(i),
        100.0 - i * 1.5,
    };
}

// The text a spreadsheet shows for a value we wrote (General format, our date-time format).
inline QString ShownText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', 15);
        default:
            return value.toString();
    }
}

}  // namespace station::test
