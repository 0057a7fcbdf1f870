#pragma once

#include <QByteArray>
#include <QList>
#include <QTemporaryFile>
#include <memory>

#include "reports/WorkbookWriter.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace station::reports {

// Office Open XML workbook (.xlsx) through libxlsxwriter in its constant-memory mode (rows
// are streamed to its temporary files, strings written inline). The file is built under a
// temporary name beside the target and renamed onto it by finish().
class XlsxWriter final : public WorkbookWriter {
public:
    static constexpr qint64 kRowsPerSheet = 1048576;
    static constexpr int kColumns = 16384;
    static constexpr int kTextLength = 32767;

    XlsxWriter();
    ~XlsxWriter() override;

protected:
    bool openTarget(const QString& path) override;
    bool startSheet(const QString& name, const QList<WorkbookCell>& headers) override;
    bool putRow(const QList<WorkbookCell>& cells) override;
    bool commitTarget() override;
    void discardTarget() override;

private:
    bool closeSheet();
    bool check(int error);

    std::unique_ptr<QTemporaryFile> m_temporary;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_dateTime = nullptr;
    quint32 m_row = 0;
    QList<int> m_widths;  // character cells per column of the current sheet
    QByteArray m_utf8;    // reused for every text cell
};

}  // namespace station::reports
