#pragma once

#include "reports/ui/RecordPage.h"

class QPushButton;
class QTableView;
class QTextDocument;

namespace station::reports::ui {

class SummaryModel;

// gbTotal, the trip summary page: the range bar, the summary grid dbgTotal (one row per plate,
// the total row "合计" last), print and export.
class TotalPage : public RecordPage {
    Q_OBJECT
public:
    explicit TotalPage(const RecordPageServices& services, QWidget* parent = nullptr);
    ~TotalPage() override;

    SummaryModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* exportButton() const { return m_export; }

    void btnSearchTClick();
    void UpDown1Click(ShiftArrow arrow);
    // Writes the shown rows to a workbook and leaves the view on the total row; before any
    // search nothing is written and nothing said.
    void btnExportTClick();
    // Renders the shown rows with the report template beside the program and previews them;
    // a missing or broken template is shown in the error box.
    void btnPrintTClick();
    void dsTotalDataChange();

protected:
    // Shows the print preview "报表预览" of the rendered report, modally.
    virtual void showPrintPreview(QTextDocument& document);

private:
    SummaryModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_export = nullptr;
    QString m_searchedDevice;  // the device box's text at the last search that ran
};

}  // namespace station::reports::ui
