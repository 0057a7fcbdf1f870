/*
 * Builds the card import's operator messages from fixed texts, filling their placeholders with
 * QString::arg.
 */
#include "cards/CardImportTexts.h"

namespace station::cards {

QString CannotOpenFileText(const QString& path) {
    return QStringLiteral("无法打开文件：%1").arg(path);
}

QString TableNotFoundText(const QString& table) {
    return QStringLiteral("找不到表：%1").arg(table);
}

QString CannotReadFileText(const QString& path) {
    return QStringLiteral("无法读取文件：%1").arg(path);
}

QString NameNotOneAreaText(const QString& name) {
    return QStringLiteral("名称 %1 不是一个工作表上的一个矩形区域").arg(name);
}

QString MissingColumnText(const QString& column) {
    return QStringLiteral("缺少列：%1").arg(column);
}

QString NotYesNoText(const QString& value, const QString& column, qint64 row) {
    // The two-argument arg fills %1 and %2 in one pass; the row number then goes into the lowest
    // placeholder left, %3.
    return QStringLiteral("无法读取为是/否的值：%1（列 %2，第 %3 行）").arg(value, column).arg(row);
}

QString NumericYesNoText(const QString& value, const QString& column, qint64 row) {
    return QStringLiteral("数字列无法读取为是/否的值：%1（列 %2，第 %3 行）")
        .arg(value, column)
        .arg(row);
}

QString ImportCancelledText() {
    return QStringLiteral("导入已取消");
}

QString CardsImportedText(int count) {
    // The count is appended with no separator, so 25 cards give the text directly followed by
    // "25".
    return QStringLiteral("导入卡片资料数据") + QString::number(count);
}

}  // namespace station::cards
