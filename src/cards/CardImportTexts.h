#pragma once

#include <QString>

namespace station::cards {

// The operator texts of the card import, shared by the window and the import-cards command.
// Row numbers count the rows of the table read, from 1, without its head row.

// "无法打开文件：%1" with the file's path.
QString CannotOpenFileText(const QString& path);
// "找不到表：%1"
QString TableNotFoundText(const QString& table);
// "无法读取文件：%1": a file that opened but whose content is damaged or beyond what a reader
// accepts.
QString CannotReadFileText(const QString& path);
// "名称 %1 不是一个工作表上的一个矩形区域": a workbook's defined name that is not one rectangular
// area on one sheet.
QString NameNotOneAreaText(const QString& name);
// "缺少列：%1"
QString MissingColumnText(const QString& column);
// "无法读取为是/否的值：%1（列 %2，第 %3 行）"
QString NotYesNoText(const QString& value, const QString& column, qint64 row);
// A workbook's yes/no column holding plain numbers: "数字列无法读取为是/否的值：%1（列 %2，第 %3
// 行）"
QString NumericYesNoText(const QString& value, const QString& column, qint64 row);
// The operator ended the import: "导入已取消"
QString ImportCancelledText();
// The final message: "导入卡片资料数据" followed by the count in decimal.
QString CardsImportedText(int count);

}  // namespace station::cards
