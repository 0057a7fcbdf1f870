/*
 * Runs the command-line report, writing the record detail or the trip summary of a time range to
 * one file. ParseReportArguments registers ReportOptions on a parser and hands it to
 * ReadReportRequest. That step checks the report word, repeated and required options, both times
 * and their order, and the output type by the file's extension. RunReport then loads the template
 * for a summary PDF, opens the database through the caller's opener, resolves a device name to its
 * terminal number and reads rows through RecordsRepository. Rows go to a PDF or a workbook, a
 * closing line goes to stdout, and each failure in this file prints to stderr with status 1.
 */
#include "reports/ReportCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <memory>

#include "common/CommandOptions.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/SqlDateTime.h"
#include "devices/DeviceCombo.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "reports/SummaryReport.h"

namespace station::reports {

namespace {

// One pattern for times in PDF text and in error messages.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

void PrintLine(FILE* stream, const QString& text) {
    // The text is converted to the local 8-bit encoding and flushed at once, so each line leaves
    // the buffer as soon as it is printed.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int Fail(const QString& text) {
    PrintLine(stderr, QStringLiteral("tripstation report: ") + text);
    // Returning 1 lets each error path end with return Fail(...) as its exit status.
    return 1;
}

// Blanks around the text are trimmed before parsing. An invalid result sets an error naming the
// option and quoting the text as given.
std::optional<QDateTime> ParseTime(const QString& option, const QString& text, QString* error) {
    // A wall-clock time: it names a stored text, whether or not the machine's zone skips it.
    const QDateTime value = db::FromCanonicalDateTime(text.trimmed());
    if (!value.isValid()) {
        *error = QStringLiteral("%1: \"%2\" is not a time of the form yyyy-mm-dd HH:MM:SS")
                     .arg(option, text);
        return std::nullopt;
    }
    return value;
}

std::optional<ReportRequest::Output> OutputForPath(const QString& path) {
    // suffix() takes the text after the last dot and is lowered here, so "Report.PDF" is Pdf and
    // "run.v2.csv" is Csv. A name with no dot or another suffix gives none.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls")) {
        return ReportRequest::Output::Xls;
    }
    if (suffix == QLatin1String("xlsx")) {
        return ReportRequest::Output::Xlsx;
    }
    if (suffix == QLatin1String("csv")) {
        return ReportRequest::Output::Csv;
    }
    if (suffix == QLatin1String("pdf")) {
        return ReportRequest::Output::Pdf;
    }
    return std::nullopt;
}

QString DeviceText(const ReportRequest& request) {
    // An empty device means no terminal filter, shown in the PDF header as the all-devices text.
    return request.device.isEmpty() ? devices::kAllDevices : request.device;
}

// The detail rows as a plain paginated table: header lines on every page, one line a record.
// Drawn directly rather than laid out as a document, so a month of records stays quick.
class DetailPdf {
public:
    // The writer is held by reference and must outlive this object. One write() draws one document
    // between a single begin and end of the painter.
    explicit DetailPdf(QPdfWriter& writer) : m_writer(writer) {}

    bool write(const ReportHeader& header, const QList<DetailRow>& rows) {
        if (!m_painter.begin(&m_writer)) {
            return false;
        }
        QFont font;
        font.setFamilies(  // as the summary report, for text that copies out right
            {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
        font.setPointSize(9);
        m_font = font;
        m_bold = font;
        m_bold.setBold(true);
        m_title = m_bold;
        m_title.setPointSize(14);
        // Metrics are taken against the writer, so heights are in its device units. One line is
        // one and a half font heights: a height of 40 gives m_line 60.
        const QFontMetrics metrics(m_font, &m_writer);
        m_line = metrics.height() * 3 / 2;
        m_width = m_writer.width();
        m_height = m_writer.height();

        const QString range = QStringLiteral("时间：%1 至 %2　　设备：%3")
                                  .arg(header.from.toString(kTimeFormat),
                                       header.to.toString(kTimeFormat), header.device);
        startPage(header.title, range);
        for (const DetailRow& row : rows) {
            // A new page starts when less than two lines remain, one for the row and one for the
            // page number at the bottom. With m_height 3300 and m_line 60, a row at m_y 3181 moves
            // on, while one at 3180 ends at 3240, where the footer begins.
            if (m_y + 2 * m_line > m_height) {
                m_writer.newPage();
                startPage(header.title, range);
            }
            drawRow(m_font, {row.cardId, row.plateNo, row.ioDate.toString(kTimeFormat),
                             QString::number(row.addr), row.ioState});
        }
        m_painter.setFont(m_bold);
        m_painter.drawText(QRect(0, m_y, m_width, m_line), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("共 %1 条记录").arg(rows.size()));
        // The result of end() is the result of the whole write, so a document that cannot be
        // finished reports false.
        return m_painter.end();
    }

private:
    void startPage(const QString& title, const QString& range) {
        // The counter rises before drawing, so the first page is numbered 1. Each page's footer is
        // drawn as the page starts, before its rows.
        ++m_page;
        m_y = 0;
        m_painter.setFont(m_title);
        m_painter.drawText(QRect(0, m_y, m_width, m_line * 2), Qt::AlignHCenter | Qt::AlignVCenter,
                           title);
        m_y += m_line * 2;
        m_painter.setFont(m_font);
        m_painter.drawText(QRect(0, m_y, m_width, m_line), Qt::AlignHCenter | Qt::AlignVCenter,
                           range);
        m_painter.drawText(QRect(0, m_height - m_line, m_width, m_line),
                           Qt::AlignHCenter | Qt::AlignVCenter,
                           QStringLiteral("第 %1 页").arg(m_page));
        // This leaves the range's line plus half a line of space before the bold header row.
        m_y += m_line * 3 / 2;
        drawRow(m_bold, {QStringLiteral("卡号"), QStringLiteral("车号"), QStringLiteral("时间"),
                         QStringLiteral("机号"), QStringLiteral("刷卡次数")});
    }

    void drawRow(const QFont& font, const QStringList& cells) {
        // The five shares sum to 100, one per column, and each of the two callers passes exactly
        // five cells. With m_width 2400 the columns are 384, 480, 672, 240 and 624 wide.
        static constexpr int kShares[] = {16, 20, 28, 10, 26};  // per cent of the width
        m_painter.setFont(font);
        int x = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const int width = m_width * kShares[i] / 100;
            // Each cell is inset a quarter line on both sides and drawn as a single line, so long
            // text does not wrap into the next row.
            m_painter.drawText(QRect(x + m_line / 4, m_y, width - m_line / 2, m_line),
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells[i]);
            x += width;
        }
        m_y += m_line;
        // A rule goes under every row, header rows included, at the row's lower edge.
        m_painter.drawLine(0, m_y, m_width, m_y);
    }

    QPdfWriter& m_writer;
    QPainter m_painter;
    QFont m_font;
    QFont m_bold;
    QFont m_title;
    int m_line = 0;
    int m_width = 0;
    int m_height = 0;
    int m_y = 0;
    int m_page = 0;
};

bool WriteDetailPdf(const ReportHeader& header, const QList<DetailRow>& rows, const QString& path,
                    QString* error) {
    return WritePdfFile(
        path, 300,
        [&](QPdfWriter& writer) {
            // The document's title is set before any page is drawn, and the lambda returns
            // whatever DetailPdf::write returns.
            writer.setTitle(header.title);
            return DetailPdf(writer).write(header, rows);
        },
        error);
}

}  // namespace

// ReadReportRequest walks this same list by each option's first name. An option added here is
// therefore both accepted by the parser and checked for repeats.
QList<QCommandLineOption> ReportOptions() {
    return {
        QCommandLineOption(QStringLiteral("from"),
                           QStringLiteral("the first time of the range (required)"),
                           QStringLiteral("TIME")),
        QCommandLineOption(QStringLiteral("to"),
                           QStringLiteral("the last time of the range (required)"),
                           QStringLiteral("TIME")),
        QCommandLineOption(QStringLiteral("out"),
                           QStringLiteral("the file to write, .xls, .xlsx, .csv or .pdf by its "
                                          "extension (required)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("device"),
                           QStringLiteral("keep one terminal, by its configured name"),
                           QStringLiteral("NAME")),
        QCommandLineOption(QStringLiteral("plate"),
                           QStringLiteral("keep the plates containing TEXT, where % matches any "
                                          "text and _ any one character"),
                           QStringLiteral("TEXT")),
    };
}

QString ReportDescription() {
    return QStringLiteral(
        "Writes the record detail or the trip summary of a time range to FILE, with the\n"
        "columns of the pages' exports. TIME is \"yyyy-mm-dd HH:MM:SS\"; both ends belong\n"
        "to the range. Runs beside a running station. A protected database takes its\n"
        "password from TRIPSTATION_DB_PASSWORD, or asks for it when started on a terminal.\n"
        "Exit status 1 on any error.");
}

std::optional<ReportRequest> ReadReportRequest(const QCommandLineParser& parser, QString* error) {
    ReportRequest request;
    const QStringList words = parser.positionalArguments();
    // Exactly one positional word is accepted, detail or summary, and anything after it is
    // refused.
    if (words.isEmpty()) {
        *error = QStringLiteral("say which report: detail or summary");
        return std::nullopt;
    }
    if (words[0] == QLatin1String("detail")) {
        request.kind = ReportRequest::Kind::Detail;
    } else if (words[0] == QLatin1String("summary")) {
        request.kind = ReportRequest::Kind::Summary;
    } else {
        *error = QStringLiteral("unknown report \"%1\": say detail or summary").arg(words[0]);
        return std::nullopt;
    }
    if (words.size() > 1) {
        *error = QStringLiteral("unknown argument: %1").arg(words[1]);
        return std::nullopt;
    }

    QHash<QString, QString> values;
    for (const QCommandLineOption& option : ReportOptions()) {
        const QString name = option.names().constFirst();
        const QStringList given = parser.values(name);
        if (given.size() > 1) {
            *error = QStringLiteral("--%1 is given twice").arg(name);
            return std::nullopt;
        }
        // An absent option stores an empty string, so absent and blank values look the same to the
        // required check below.
        values.insert(QStringLiteral("--") + name, given.value(0));
    }
    for (const QString& required :
         {QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--out")}) {
        // Values are trimmed only for this test, so a blank --from counts as missing rather than
        // malformed.
        if (values.value(required).trimmed().isEmpty()) {
            *error = QStringLiteral("%1 is missing").arg(required);
            return std::nullopt;
        }
    }

    const std::optional<QDateTime> from =
        ParseTime(QStringLiteral("--from"), values.value(QStringLiteral("--from")), error);
    if (!from) {
        return std::nullopt;
    }
    const std::optional<QDateTime> to =
        ParseTime(QStringLiteral("--to"), values.value(QStringLiteral("--to")), error);
    if (!to) {
        return std::nullopt;
    }
    // Equal ends are accepted, giving a range of that one instant.
    if (*from > *to) {
        *error = QStringLiteral("--from %1 is after --to %2")
                     .arg(from->toString(kTimeFormat), to->toString(kTimeFormat));
        return std::nullopt;
    }
    request.from = *from;
    request.to = *to;
    request.device = values.value(QStringLiteral("--device"));
    // Naming the all-devices entry means no device filter, the same as leaving --device out.
    if (request.device == devices::kAllDevices) {
        request.device.clear();
    }
    // The plate text reaches the LIKE pattern unchanged, so % and _ in it act as wildcards.
    request.plate = values.value(QStringLiteral("--plate"));
    request.out = values.value(QStringLiteral("--out"));
    const std::optional<ReportRequest::Output> output = OutputForPath(request.out);
    if (!output) {
        *error = QStringLiteral("--out %1: the file must end in .xls, .xlsx, .csv or .pdf")
                     .arg(request.out);
        return std::nullopt;
    }
    request.output = *output;
    return request;
}

std::optional<ReportRequest> ParseReportArguments(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    // In this mode "-from" is read as the long option "--from", not as a run of one-letter
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(ReportOptions());
    const QString parseError =
        ParseCommandOptions(parser, QStringList{QStringLiteral("report")} + arguments);
    if (!parseError.isEmpty()) {
        *error = parseError;
        return std::nullopt;
    }
    return ReadReportRequest(parser, error);
}

int RunReport(const ReportRequest& request, const ReportDatabaseOpener& openDatabase) {
    QString error;
    const bool summary = request.kind == ReportRequest::Kind::Summary;
    const bool pdf = request.output == ReportRequest::Output::Pdf;

    // The template first, so that a missing one costs no database work.
    QString templateHtml;
    // Only a summary PDF uses the HTML template, and the other outputs never read it.
    if (summary && pdf) {
        const std::optional<QString> loaded =
            LoadReportTemplate(ReportTemplatePath(QCoreApplication::applicationDirPath()), &error);
        if (!loaded) {
            return Fail(error);
        }
        templateHtml = *loaded;
    }

    // A null database ends with status 1, and no message is printed here.
    db::Database* database = openDatabase();
    if (!database) {
        return 1;
    }
    RecordsRepository records(*database);
    RecordFilter filter{request.from, request.to, request.plate, std::nullopt};
    QList<DetailRow> detailRows;
    QList<SummaryRow> summaryRows;
    try {
        if (!request.device.isEmpty()) {
            const std::optional<qint64> id = records.deviceIdByName(request.device);
            // The name leads to the first Config ID carrying it, then to that row's Addr. A
            // missing name or a missing row both leave addr empty and end as an unknown device.
            filter.addr = id ? records.deviceAddr(*id) : std::nullopt;
            if (!filter.addr) {
                return Fail(QStringLiteral("unknown device \"%1\": no terminal of that name")
                                .arg(request.device));
            }
        }
        if (summary) {
            summaryRows = records.summary(filter);
        } else {
            detailRows = records.detailRows(DetailQuery{filter, std::nullopt});
        }
    } catch (const db::DbError& dbError) {
        return Fail(QStringLiteral("cannot read the records: %1").arg(dbError.text()));
    }

    // The absolute path is used only in the closing line, while the file is written to --out as
    // given.
    const QString shown = QFileInfo(request.out).absoluteFilePath();
    const qsizetype rowCount = summary ? summaryRows.size() : detailRows.size();
    if (pdf) {
        ReportHeader header;
        header.from = request.from;
        header.to = request.to;
        header.device = DeviceText(request);
        bool written;
        if (summary) {
            written = WriteReportPdf(RenderSummaryReport(templateHtml, header, summaryRows),
                                     request.out, &error);
        } else {
            // The title is set here only for the drawn detail table, which repeats it at the top
            // of every page.
            header.title = QStringLiteral("运输车记数系统 记录明细表");
            written = WriteDetailPdf(header, detailRows, request.out, &error);
        }
        if (!written) {
            return Fail(error);
        }
    } else {
        // The path doubles as the shown name. On failure, the outcome's message, with its prefix
        // and the writer's text, is what Fail prints.
        const ExportOutcome outcome =
            summary ? WriteSummaryWorkbook(summaryRows, request.out, request.out)
                    : WriteDetailWorkbook(detailRows, request.out, request.out);
        if (!outcome.written) {
            return Fail(outcome.message);
        }
    }

    // summary() appends the total row after the vehicles, so the list is not empty and its last
    // row holds the total swipes. Three vehicles give 4 rows, printed as 4 rows and 3 vehicles.
    if (summary) {
        PrintLine(stdout, QStringLiteral("summary: %1 rows (%2 vehicles and the total, %3 swipes) "
                                         "written to %4")
                              .arg(rowCount)
                              .arg(rowCount - 1)
                              .arg(summaryRows.last().swipeCount)
                              .arg(shown));
    } else {
        PrintLine(stdout, QStringLiteral("detail: %1 rows written to %2").arg(rowCount).arg(shown));
    }
    return 0;
}

}  // namespace station::reports
