#pragma once

#include <QString>

namespace station::cards {

// Texts of the card-file readers, shared by the Access and workbook readers.
inline QString CannotOpenFileText(const QString& path) {
    return QStringLiteral("无法打开文件：%1").arg(path);
}
inline QString TableNotFoundText(const QString& table) {
    return QStringLiteral("找不到表：%1").arg(table);
}
// A file that opened but whose content is damaged or beyond what a reader accepts.
inline QString CannotReadFileText(const QString& path) {
    return QStringLiteral("无法读取文件：%1").arg(path);
}
// A defined name that is not one rectangular area on one sheet.
inline QString NameNotOneAreaText(const QString& name) {
    return QStringLiteral("名称 %1 不是一个工作表上的一个矩形区域").arg(name);
}

}  // namespace station::cards
