#pragma once

#include <QCommandLineOption>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCommandLineParser;

namespace station::db {
class Database;
}

namespace station::reports {

// What `tripstation report` was asked for.
struct ReportRequest {
    enum class Kind { Detail, Summary };
    enum class Output { Xls, Xlsx, Csv, Pdf };
    Kind kind = Kind::Summary;
    QDateTime from;
    QDateTime to;
    QString device;  // a device's Config Name; empty or "[全部]": every terminal
    QString plate;   // part of a plate number; empty: every plate
    QString out;
    Output output = Output::Pdf;
};

// The report's own options (--from, --to, --device, --plate, --out), for a parser that may also
// take the program's global options; the report's kind is the parser's first positional word.
QList<QCommandLineOption> ReportOptions();
// What the report's usage says beyond its options.
QString ReportDescription();

// The request from a parser that parsed ReportOptions(). None with *error saying what is wrong.
std::optional<ReportRequest> ReadReportRequest(const QCommandLineParser& parser, QString* error);

// Parses the words after "report": `detail|summary --from "yyyy-mm-dd HH:MM:SS" --to "…"
// [--device NAME] [--plate TEXT] --out FILE`, FILE ending in .xls, .xlsx, .csv or .pdf (any
// case). Options may also be written --name=value. None with *error saying what is wrong.
std::optional<ReportRequest> ParseReportArguments(const QStringList& arguments, QString* error);

// Gives the station database to read, or null when it cannot be had (the opener has said why).
using ReportDatabaseOpener = std::function<db::Database*()>;

// `tripstation report …`: reads the records of the station database and writes the detail or
// summary rows, with the columns of the pages' exports, to exactly the --out file; a summary
// PDF comes from the rpTotal.html template beside the program, looked for before the database
// is opened. Errors go to standard error with status 1; success prints the file and its row
// count and gives 0. Needs a QGuiApplication for PDF output.
int RunReport(const ReportRequest& request, const ReportDatabaseOpener& openDatabase);

}  // namespace station::reports
