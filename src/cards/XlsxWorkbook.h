#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "cards/Workbook.h"

struct zip;

namespace station::cards {

// An Office Open XML workbook (.xlsx) read with libzip and QXmlStreamReader. Sheets are streamed
// row by row; only the shared strings are held in memory. Outside files are treated as hostile:
// no DTD (so no entity expansion), every part and every XML token has a size cap, and the
// shared strings have a count and length cap; anything beyond is a read error.
class XlsxWorkbook final : public Workbook {
public:
    // nullptr and `error` when the file is not a readable workbook.
    static std::unique_ptr<XlsxWorkbook> open(const QString& path, QString* error);
    ~XlsxWorkbook() override;

    QStringList sheetNames() const override { return m_sheetNames; }
    QList<DefinedName> definedNames() const override { return m_names; }
    std::unique_ptr<SheetRows> openSheet(int sheet, QString* error) override;

private:
    explicit XlsxWorkbook(const QString& path) : m_path(path) {}
    bool load(QString* error);
    bool loadSharedStrings(QString* error);

    QString m_path;
    struct zip* m_zip = nullptr;
    QStringList m_sheetNames;
    QStringList m_sheetParts;  // part name of each sheet, "xl/worksheets/sheet1.xml"
    QList<DefinedName> m_names;
    QString m_sharedStringsPart;  // where the shared strings are, when the package has them
    bool m_sharedStringsLoaded = false;
    QStringList m_sharedStrings;
};

}  // namespace station::cards
