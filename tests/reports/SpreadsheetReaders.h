#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace station::test {

// A cell as FreeXL gives it: `type` is one of FREEXL_CELL_*; texts, dates and date-times come
// as `text` ("yyyy-mm-dd hh:mm:ss" for date-times), numbers as `number`.
struct XlsCell {
    int type = 0;
    QString text;
    double number = 0;
};

struct XlsSheet {
    QString name;
    quint32 rows = 0;
    quint16 columns = 0;
    QList<QList<XlsCell>> cells;  // rows × columns
};

// Every sheet of an .xls file read by FreeXL; false and *error when FreeXL refuses it.
bool ReadXlsWithFreeXl(const QString& path, QList<XlsSheet>* sheets, QString* error);
QString FreeXlCellTypeName(int type);

// Rows of a CSV file as Python's csv module reads it (UTF-8, BOM dropped).
bool ReadCsvWithPython(const QString& path, QList<QStringList>* rows, QString* error);

// LibreOffice's soffice, or empty when it is not installed.
QString SofficePath();

// Converts a workbook with LibreOffice headless to UTF-8 CSV, one file per sheet, and reads
// each back with Python's csv module. `sheetNames` are the sheets expected, in order.
bool ConvertWithLibreOffice(const QString& workbook, const QStringList& sheetNames,
                            QList<QList<QStringList>>* sheets, QString* error);

}  // namespace station::test
