#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "reports/RecordsRepository.h"

class QPdfWriter;

namespace station::reports {

// The printed trip summary comes from an HTML template beside the program. Placeholders:
// {{title}}, {{from}}, {{to}}, {{device}}, {{printed}} anywhere; between <!--rows--> and
// <!--/rows--> a block repeated for every vehicle with {{id}}, {{plate}}, {{card}}, {{start}},
// {{end}}, {{times}}. The total row uses the block between <!--total--> and <!--/total--> when
// the template has one, else the rows block. Every value is HTML-escaped.

// programFolder/rpTotal.html
QString ReportTemplatePath(const QString& programFolder);

// The template's text; none with *error when it is missing, unreadable or has no rows block.
std::optional<QString> LoadReportTemplate(const QString& path, QString* error);

struct ReportHeader {
    QString title = QStringLiteral("运输车记数系统 汇总报表");
    QDateTime from;
    QDateTime to;
    QString device;     // a device name or "[全部]"
    QDateTime printed;  // invalid: now
};

// The report with the summary page's rows (vehicles, then the total row last).
QString RenderSummaryReport(const QString& templateHtml, const ReportHeader& header,
                            const QList<SummaryRow>& rows);

// Lays the HTML out on A4 pages in a CJK font and writes a PDF. Needs a QGuiApplication. The
// file appears only when it is complete; false with *error when it cannot be written.
bool WriteReportPdf(const QString& html, const QString& pdfPath, QString* error);

// Writes an A4 PDF (15 mm margins, `resolution` dots per inch) whose pages `draw` paints; false
// from `draw` means nothing could be drawn. The file appears only when it is complete; false
// with *error when it cannot be written or drawn.
bool WritePdfFile(const QString& path, int resolution, const std::function<bool(QPdfWriter&)>& draw,
                  QString* error);

}  // namespace station::reports
