#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "cards/Workbook.h"

namespace station::cards {

// An Excel 97 workbook (.xls, BIFF8) read with FreeXL. FreeXL gives neither defined names nor
// boolean cells nor formula cells, so these come from the records of the Workbook stream itself:
// NAME records with one 3-D reference or area, BOOLERR records, and the last results stored with
// FORMULA records (a text one in the STRING record after it). Sheets whose stored dimensions
// hold more cells than the reader accepts are refused before FreeXL builds its grid.
class XlsWorkbook final : public Workbook {
public:
    // nullptr and `error` when the file is not a readable Excel 97 workbook.
    static std::unique_ptr<XlsWorkbook> open(const QString& path, QString* error);
    ~XlsWorkbook() override;

    QStringList sheetNames() const override { return m_sheetNames; }
    QList<DefinedName> definedNames() const override { return m_names; }
    std::unique_ptr<SheetRows> openSheet(int sheet, QString* error) override;

private:
    explicit XlsWorkbook(const QString& path) : m_path(path) {}
    bool load(QString* error);

    QString m_path;
    const void* m_handle = nullptr;  // FreeXL's
    QByteArray m_stream;             // the Workbook stream
    QStringList m_sheetNames;        // FreeXL's worksheets, in its order
    QList<qint64> m_sheetOffsets;    // stream offset of each worksheet's records; -1 unknown
    QList<DefinedName> m_names;
};

}  // namespace station::cards
