#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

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

// Parses the words after "report": `detail|summary --from "yyyy-mm-dd HH:MM:SS" --to "…"
// [--device NAME] [--plate TEXT] --out FILE`, FILE ending in .xls, .xlsx, .csv or .pdf (any
// case). Options may also be written --name=value. None with *error saying what is wrong.
std::optional<ReportRequest> ParseReportArguments(const QStringList& arguments, QString* error);

// `tripstation report …`: reads the records of the station database in the data folder
// (DataFolder rules; password from TRIPSTATION_DB_PASSWORD) and writes the detail or summary
// rows, with the columns of the pages' exports, to exactly the --out file; a summary PDF
// comes from the rpTotal.html template beside the program. Opens the database shared and takes
// no single-instance socket, so it runs beside a running station. Errors go to standard error
// with status 1; success prints the file and its row count and gives 0. Needs a
// QGuiApplication for PDF output.
int RunReport(const QStringList& arguments, const QString& requestedDataDir);

}  // namespace station::reports
