/*
 * Fills an HTML report template and prints HTML to PDF. LoadReportTemplate reads the template and
 * insists on a rows block. RenderSummaryReport cuts the template at its rows block and optional
 * total block, repeats each block per row and substitutes the header values in all the text around
 * them. WriteReportPdf lays the resulting HTML out with QTextDocument and paints it page by page
 * through WritePdfFile. WritePdfFile writes through a QSaveFile, so a failed draw or write leaves
 * no partial file.
 */
#include "reports/SummaryReport.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <algorithm>
#include <functional>

#include "common/TextHelpers.h"

namespace station::reports {

namespace {

const QLatin1String kRowsOpen("<!--rows-->");
const QLatin1String kRowsClose("<!--/rows-->");
const QLatin1String kTotalOpen("<!--total-->");
const QLatin1String kTotalClose("<!--/total-->");

using Values = QHash<QString, QString>;

// A marked part of the template: [begin, end) with the markers, [contentBegin, contentEnd)
// without.
struct Block {
    qsizetype begin = -1;
    qsizetype contentBegin = -1;
    qsizetype contentEnd = -1;
    qsizetype end = -1;
};

// Only the first opening marker counts, and the closing marker is looked for after it. Example:
// "a<!--rows-->X<!--/rows-->b" gives begin 1, contentBegin 12, contentEnd 13, end 25.
std::optional<Block> FindBlock(const QString& html, QLatin1String open, QLatin1String close) {
    const qsizetype begin = html.indexOf(open);
    if (begin < 0) {
        return std::nullopt;
    }
    const qsizetype contentEnd = html.indexOf(close, begin + open.size());
    if (contentEnd < 0) {
        return std::nullopt;
    }
    return Block{begin, begin + open.size(), contentEnd, contentEnd + close.size()};
}

QString DateTimeText(const QDateTime& value) {
    return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// One pass over the text, so that a value which itself looks like a placeholder stays as it is.
QString Substitute(const QString& text, const Values& values) {
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    // Each pass copies the text up to the next "{{", then the value of the trimmed key between it
    // and the following "}}", and resumes after it; "{{ plate }}" uses the key plate, and an
    // unknown key keeps its placeholder text unchanged.
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1String("}}"), open + 2);
        // A "{{" with no "}}" after it, or no "{{" at all, ends the scan and the rest is copied as
        // it is.
        if (close < 0) {
            break;
        }
        const auto found = values.constFind(text.mid(open + 2, close - open - 2).trimmed());
        out += QStringView(text).mid(pos, open - pos);
        if (found == values.constEnd()) {
            out += QStringView(text).mid(open, close + 2 - open);
        } else {
            out += found.value();
        }
        pos = close + 2;
    }
    out += QStringView(text).mid(pos);
    return out;
}

Values HeaderValues(const ReportHeader& header) {
    // An invalid printed time means the moment of rendering; invalid from or to become empty text.
    // Only title and device need escaping, as the formatted dates hold only digits, dashes, colons
    // and a space.
    const QDateTime printed =
        header.printed.isValid() ? header.printed : QDateTime::currentDateTime();
    return Values{
        {QStringLiteral("title"), header.title.toHtmlEscaped()},
        {QStringLiteral("from"), DateTimeText(header.from)},
        {QStringLiteral("to"), DateTimeText(header.to)},
        {QStringLiteral("device"), header.device.toHtmlEscaped()},
        {QStringLiteral("printed"), DateTimeText(printed)},
    };
}

// values is taken by value, so each row adds its keys to its own copy of the header values.
QString RenderRow(const QString& block, Values values, const SummaryRow& row) {
    values.insert(QStringLiteral("id"), QString::number(row.id));
    values.insert(QStringLiteral("plate"), row.plateNo.toHtmlEscaped());
    values.insert(QStringLiteral("card"), row.cardId.toHtmlEscaped());
    values.insert(QStringLiteral("start"), DateTimeText(row.firstSwipe));
    values.insert(QStringLiteral("end"), DateTimeText(row.lastSwipe));
    values.insert(QStringLiteral("times"), QString::number(row.swipeCount));
    return Substitute(block, values);
}

}  // namespace

QString ReportTemplatePath(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("rpTotal.html"));
}

// *error is written without a null check, so callers must pass a pointer.
std::optional<QString> LoadReportTemplate(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("The following reporting project does not exist:") + path;
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取报表模板“%1”：%2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    // The template is read as UTF-8; only the rows block is required here, and the total block
    // stays optional.
    const QString html = QString::fromUtf8(file.readAll());
    if (!FindBlock(html, kRowsOpen, kRowsClose)) {
        *error = QStringLiteral("报表模板“%1”没有行区块（%2 … %3）。")
                     .arg(QDir::toNativeSeparators(path), kRowsOpen, kRowsClose);
        return std::nullopt;
    }
    return html;
}

QString RenderSummaryReport(const QString& templateHtml, const ReportHeader& header,
                            const QList<SummaryRow>& rows) {
    const Values headerValues = HeaderValues(header);
    const std::optional<Block> rowsBlock = FindBlock(templateHtml, kRowsOpen, kRowsClose);
    if (!rowsBlock) {
        // Without a rows block only header placeholders are filled; row placeholders are unknown
        // keys and stay in the text.
        return Substitute(templateHtml, headerValues);
    }
    std::optional<Block> totalBlock = FindBlock(templateHtml, kTotalOpen, kTotalClose);
    // Half-open ranges overlap when each begins before the other ends; a dropped total block means
    // total rows are rendered with the rows block instead.
    if (totalBlock && totalBlock->begin < rowsBlock->end && rowsBlock->begin < totalBlock->end) {
        totalBlock.reset();  // overlapping markers: treat as absent
    }
    const auto content = [&templateHtml](const Block& block) {
        return templateHtml.mid(block.contentBegin, block.contentEnd - block.contentBegin);
    };
    const QString rowTemplate = content(*rowsBlock);

    // Each block with what replaces it, in the template's order.
    QList<std::pair<Block, std::function<QString()>>> parts;
    // The lambdas capture by reference and are all called before this function returns.
    parts.append({*rowsBlock, [&] {
                      QString out;
                      for (const SummaryRow& row : rows) {
                          // Total rows go here only when there is no separate total block to take
                          // them.
                          if (!row.isTotal || !totalBlock) {
                              out += RenderRow(rowTemplate, headerValues, row);
                          }
                      }
                      return out;
                  }});
    if (totalBlock) {
        parts.append({*totalBlock, [&] {
                          QString out;
                          for (const SummaryRow& row : rows) {
                              if (row.isTotal) {
                                  out += RenderRow(content(*totalBlock), headerValues, row);
                              }
                          }
                          return out;
                      }});
    }
    // Sorted by start so the loop below copies the template from left to right; the total block
    // may come before the rows block.
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });

    QString out;
    qsizetype pos = 0;
    // pos jumps to each block's end, so the markers never reach the output; the text between
    // blocks gets only the header values.
    for (const auto& [block, render] : parts) {
        out += Substitute(templateHtml.mid(pos, block.begin - pos), headerValues);
        out += render();
        pos = block.end;
    }
    out += Substitute(templateHtml.mid(pos), headerValues);
    return out;
}

bool WritePdfFile(const QString& path, int resolution, const std::function<bool(QPdfWriter&)>& draw,
                  QString* error) {
    // QSaveFile writes to a temporary file and replaces path only on commit; an uncommitted
    // QSaveFile is discarded when it goes out of scope, so every early return leaves an existing
    // file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = CannotWriteFileText(path, file.errorString());
        return false;
    }
    bool drawn = false;
    {
        // The writer lives in its own scope so that it is destroyed, and done with the file,
        // before commit.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // The resolution sets the writer's pixels per inch, so width() and height() used by draw
        // are the area between the margins in those pixels.
        writer.setResolution(resolution);
        writer.setCreator(QStringLiteral("运输车记数系统"));
        drawn = draw(writer);
    }
    // A failed draw skips commit, so no PDF appears.
    if (!drawn) {
        *error = QStringLiteral("无法生成 PDF 文件“%1”。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!file.commit()) {
        *error = CannotWriteFileText(path, file.errorString());
        return false;
    }
    return true;
}

// At 96 dpi the A4 area between the 15 mm margins is about 680 by 1009 pixels.
bool WriteReportPdf(const QString& html, const QString& pdfPath, QString* error) {
    // Screen pixels: sizes in the template's px and pt mean what they mean in a browser.
    return WritePdfFile(
        pdfPath, 96,
        [&html](QPdfWriter& writer) {
            QTextDocument document;
            // Named explicitly: the default font of a headless run may have no Chinese glyphs.
            // WenQuanYi first: Noto CJK shares glyphs between radicals and characters (车 and ⻋),
            // so text copied out of the PDF would come back as the radicals.
            QFont font;
            font.setFamilies(
                {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
            font.setPointSize(10);
            document.setDefaultFont(font);
            // Laid out in the writer's units on its page less a footer line: the whole width
            // between the margins, table header rows repeated on every page.
            const QFontMetricsF metrics(font, &writer);
            // Two line heights stay free at the bottom of each page for the page-number footer.
            const qreal footer = metrics.height() * 2;
            const QSizeF page(writer.width(), writer.height() - footer);
            // The paint device is set before the page size and HTML so layout uses the writer's
            // metrics from the start; the page size makes the document paginate at that height.
            document.documentLayout()->setPaintDevice(&writer);
            document.setPageSize(page);
            document.setHtml(html);
            // The title comes from the HTML's title element, empty when it has none.
            writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));

            QPainter painter;
            bool drawn = painter.begin(&writer);
            const int pages = document.pageCount();
            for (int i = 0; drawn && i < pages; ++i) {
                if (i > 0) {
                    drawn = writer.newPage();
                }
                painter.save();
                // Page i shows the document slice from i times the page height down one page
                // height; translating it to the top and clipping to it keeps the neighbouring
                // pages' text off this page.
                const QRectF view(QPointF(0, i * page.height()), page);
                painter.translate(0, -view.top());
                painter.setClipRect(view);
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = view;
                // Text is drawn in black whatever the default palette holds.
                context.palette.setColor(QPalette::Text, Qt::black);
                document.documentLayout()->draw(&painter, context);
                painter.restore();
                // The font is set after restore so the footer uses the report font, centred in the
                // last line height of the page.
                painter.setFont(font);
                painter.drawText(
                    QRectF(0, writer.height() - metrics.height(), writer.width(), metrics.height()),
                    Qt::AlignCenter, QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages));
            }
            // painter.end() runs even after a failed newPage and both must succeed; when begin
            // failed the loop never runs and false is returned.
            return painter.end() && drawn;
        },
        error);
}

}  // namespace station::reports
