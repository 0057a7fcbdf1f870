#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <memory>

#include "reports/WorkbookWriter.h"

namespace station::reports {

// Comma-separated text: UTF-8 with a byte-order mark (so spreadsheets take it as UTF-8),
// CRLF line ends, fields quoted as RFC 4180 asks (comma, quote, CR or LF inside; quotes
// doubled). Date-times as "yyyy-MM-dd HH:mm:ss", numbers plain. One table only: a further
// beginSheet goes on with the same table and repeats its header row only when it differs.
class CsvWriter final : public WorkbookWriter {
public:
    CsvWriter();
    ~CsvWriter() override;

    // One field as it appears in the file, quoted when needed.
    static QByteArray Field(const WorkbookCell& cell);

protected:
    bool openTarget(const QString& path) override;
    bool startSheet(const QString& name, const QList<WorkbookCell>& headers) override;
    bool putRow(const QList<WorkbookCell>& cells) override;
    bool commitTarget() override;
    void discardTarget() override;

private:
    bool flush();

    std::unique_ptr<QSaveFile> m_target;
    QByteArray m_buffer;
    QStringList m_headers;
    bool m_started = false;
};

}  // namespace station::reports
