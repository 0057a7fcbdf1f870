#pragma once

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>

#include "reports/SharedStringTable.h"
#include "reports/WorkbookWriter.h"

namespace station::reports {

// Excel 97-2003 workbook (.xls): BIFF8 records in the "Workbook" stream of a compound file.
// The globals (fonts, formats, sheet list, string table) precede the sheets and hold their
// offsets, so cell records are spooled to a temporary file while rows arrive and the workbook
// is assembled by finish().
class XlsWriter final : public WorkbookWriter {
public:
    static constexpr qint64 kRowsPerSheet = 65536;
    static constexpr int kColumns = 256;
    static constexpr int kTextLength = 32767;

    XlsWriter();
    ~XlsWriter() override;

protected:
    bool openTarget(const QString& path) override;
    bool startSheet(const QString& name, const QList<WorkbookCell>& headers) override;
    bool putRow(const QList<WorkbookCell>& cells) override;
    bool commitTarget() override;
    void discardTarget() override;

private:
    struct Sheet {
        QString name;
        qint64 spoolStart = 0;
        qint64 spoolEnd = 0;
        quint32 rows = 0;
        quint16 columns = 0;
        QList<int> widths;  // character cells per column
    };

    bool flushSpool();
    QByteArray globals(QList<qsizetype>* sheetOffsetFields) const;
    QByteArray sheetHead(const Sheet& sheet) const;
    static QByteArray SheetTail(bool first);
    bool writeStream(QIODevice& out, const QByteArray& globalBytes);

    std::unique_ptr<QSaveFile> m_target;
    std::unique_ptr<QTemporaryFile> m_spool;
    QByteArray m_buffer;  // cell records on their way to the spool
    SharedStringTable m_strings;
    QList<Sheet> m_sheets;
};

}  // namespace station::reports
