/*
 * Reads back files the tests wrote, using independent readers: FreeXL for .xls cell types and
 * values, Python's csv module for CSV, and headless LibreOffice to turn every sheet of a workbook
 * into CSV. ConvertWithLibreOffice finds soffice through SofficePath and parses each CSV it writes
 * with ReadCsvWithPython. Each reader clears its output first and stops at the first failure,
 * setting error and returning false. Results already appended before that failure stay in the
 * output.
 */
#include "SpreadsheetReaders.h"

#include <freexl.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace station::test {

namespace {

// Also used to report the limit in seconds when soffice hangs.
constexpr int kSofficeTimeoutMs = 60000;

// Closes the workbook when it leaves scope, so every early return in ReadXlsWithFreeXl releases
// it.
struct FreeXlHandle {
    const void* handle = nullptr;
    ~FreeXlHandle() {
        if (handle) {
            freexl_close(handle);
        }
    }
};

}  // namespace

// Gives readable names for test messages. An unknown code comes back as "type N".
QString FreeXlCellTypeName(int type) {
    switch (type) {
        case FREEXL_CELL_NULL:
            return QStringLiteral("null");
        case FREEXL_CELL_INT:
            return QStringLiteral("int");
        case FREEXL_CELL_DOUBLE:
            return QStringLiteral("double");
        case FREEXL_CELL_TEXT:
            return QStringLiteral("text");
        case FREEXL_CELL_SST_TEXT:
            return QStringLiteral("sst-text");
        case FREEXL_CELL_DATE:
            return QStringLiteral("date");
        case FREEXL_CELL_DATETIME:
            return QStringLiteral("datetime");
        case FREEXL_CELL_TIME:
            return QStringLiteral("time");
    }
    return QStringLiteral("type %1").arg(type);
}

// Each sheet is selected as the active worksheet before its dimensions and cells are read, since
// FreeXL's dimension and cell calls work on the active sheet. A sheet is appended only after all
// its cells are read.
bool ReadXlsWithFreeXl(const QString& path, QList<XlsSheet>* sheets, QString* error) {
    sheets->clear();
    FreeXlHandle xls;
    int rc = freexl_open(QFile::encodeName(path).constData(), &xls.handle);
    if (rc != FREEXL_OK) {
        *error = QStringLiteral("freexl_open: %1").arg(rc);
        return false;
    }
    unsigned int count = 0;
    if ((rc = freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &count)) != FREEXL_OK) {
        *error = QStringLiteral("sheet count: %1").arg(rc);
        return false;
    }
    for (unsigned short i = 0; i < count; ++i) {
        XlsSheet sheet;
        const char* name = nullptr;
        if ((rc = freexl_get_worksheet_name(xls.handle, i, &name)) != FREEXL_OK ||
            (rc = freexl_select_active_worksheet(xls.handle, i)) != FREEXL_OK ||
            (rc = freexl_worksheet_dimensions(xls.handle, &sheet.rows, &sheet.columns)) !=
                FREEXL_OK) {
            *error = QStringLiteral("sheet %1: %2").arg(i).arg(rc);
            return false;
        }
        sheet.name = QString::fromUtf8(name);
        // Rows and then columns are sized up front, so sheet.cells[r][c] is in range for every
        // cell read.
        sheet.cells.resize(sheet.rows);
        for (unsigned int r = 0; r < sheet.rows; ++r) {
            QList<XlsCell>& row = sheet.cells[r];
            row.resize(sheet.columns);
            for (unsigned short c = 0; c < sheet.columns; ++c) {
                FreeXL_CellValue value;
                if ((rc = freexl_get_cell_value(xls.handle, r, c, &value)) != FREEXL_OK) {
                    *error = QStringLiteral("cell %1,%2 of %3: %4")
                                 .arg(r)
                                 .arg(c)
                                 .arg(sheet.name)
                                 .arg(rc);
                    return false;
                }
                XlsCell& cell = row[c];
                // Int and double cells both go into number. Every other non-null type, including
                // date, datetime and time, keeps FreeXL's text form.
                cell.type = value.type;
                if (value.type == FREEXL_CELL_INT) {
                    cell.number = value.value.int_value;
                } else if (value.type == FREEXL_CELL_DOUBLE) {
                    cell.number = value.value.double_value;
                } else if (value.type != FREEXL_CELL_NULL) {
                    cell.text = QString::fromUtf8(value.value.text_value);
                }
            }
        }
        sheets->append(sheet);
    }
    return true;
}

bool ReadCsvWithPython(const QString& path, QList<QStringList>* rows, QString* error) {
    rows->clear();
    // utf-8-sig drops a leading byte-order mark, and newline='' lets csv handle line breaks inside
    // quoted fields. strict=True makes bad quoting raise, which gives a non-zero exit and the
    // traceback on stderr.
    static const QString kScript = QStringLiteral(
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
        "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n");
    QProcess python;
    // Debian's interpreter: a plain `python3` may be a shim without the system's modules.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kScript, path});
    // If python3 cannot start, waitForFinished returns false, so that case also reports here with
    // stderr.
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        *error = QStringLiteral("python csv: ") + QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    // The script prints one JSON list of rows, each a list of strings. Anything else reports the
    // parse error.
    if (!json.isArray()) {
        *error = QStringLiteral("python csv output: ") + parseError.errorString();
        return false;
    }
    for (const QJsonValue& row : json.array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray()) {
            fields.append(field.toString());
        }
        rows->append(fields);
    }
    return true;
}

// Returns an empty string when soffice is not on PATH.
QString SofficePath() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

bool ConvertWithLibreOffice(const QString& workbook, const QStringList& sheetNames,
                            QList<QList<QStringList>>* sheets, QString* error) {
    sheets->clear();
    // A profile of its own for every run, so that parallel runs do not share one.
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/lo-tripstation-XXXXXX"));
    // Both folders are removed when this function returns, which deletes the CSV files and the
    // profile.
    QTemporaryDir out;
    if (!profile.isValid() || !out.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Field separator 44 (comma), text delimiter 34 ("), UTF-8 (76), from line 1; token 9
    // "true": cells as shown (so number formats count); token 12 -1: every sheet to
    // <name>-<sheet>.csv.
    const QString filter = QStringLiteral(
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1");
    QProcess soffice;
    // Merged channels let the log below hold both stdout and stderr for the error messages.
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(
        SofficePath(),
        {QStringLiteral("--headless"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), out.path(), workbook});
    if (!soffice.waitForFinished(kSofficeTimeoutMs)) {
        // After kill, a short wait lets the process be reaped before QProcess is destroyed.
        soffice.kill();
        soffice.waitForFinished(5000);
        *error = QStringLiteral("soffice did not finish within %1 s").arg(kSofficeTimeoutMs / 1000);
        return false;
    }
    const QString log = QString::fromUtf8(soffice.readAll());
    if (soffice.exitStatus() != QProcess::NormalExit || soffice.exitCode() != 0) {
        *error = QStringLiteral("soffice failed: ") + log;
        return false;
    }
    const QString base = QFileInfo(workbook).completeBaseName();
    const QStringList written = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    // The file count must equal the sheet count, so an extra or missing CSV fails here before any
    // name lookup.
    if (written.size() != sheetNames.size()) {
        *error = QStringLiteral("soffice wrote %1 for %2 sheets: %3")
                     .arg(written.join(QStringLiteral(", ")))
                     .arg(sheetNames.size())
                     .arg(log);
        return false;
    }
    for (const QString& sheet : sheetNames) {
        // The expected name is <workbook base>-<sheet>.csv. For example, trips.xlsx with sheet 明细
        // gives trips-明细.csv.
        const QString csv = out.filePath(base + QLatin1Char('-') + sheet + QStringLiteral(".csv"));
        QList<QStringList> rows;
        if (!QFileInfo::exists(csv)) {
            *error = QStringLiteral("no CSV for sheet %1 among %2")
                         .arg(sheet, written.join(QStringLiteral(", ")));
            return false;
        }
        if (!ReadCsvWithPython(csv, &rows, error)) {
            return false;
        }
        // Sheets are appended in the order of sheetNames, not the directory's name order.
        sheets->append(rows);
    }
    return true;
}

}  // namespace station::test
