/*
 * Builds the trip summary page on top of RecordPage: the shared range bar, a single-selection
 * summary grid, and print and export buttons beside the position label. A search asks the records
 * repository for summary rows and remembers the device text it ran with. Print and export both
 * work from the rows the model holds, and the print header takes its period from the last row when
 * that row is the total. The position label follows both the model reset and the grid's current
 * row. Shift stepping uses StepSummaryShift, which is handed to RecordPage.
 */
#include "reports/ui/TotalPage.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "reports/ShiftStepper.h"
#include "reports/SummaryReport.h"
#include "reports/ui/SummaryModel.h"

namespace station::reports::ui {

namespace {
constexpr int kTimeWidth = 150;

// These object names and skin elements set this page's bar apart from the other record page's; the
// arrows here are named UpDown1.
RangeBarNames TotalNames() {
    return RangeBarNames{
        QStringLiteral("cbbMachineT"), QStringLiteral("edtSearchT"),
        QStringLiteral("dpDate1T"),    QStringLiteral("dpTime1T"),
        QStringLiteral("dpDate2T"),    QStringLiteral("dpTime2T"),
        QStringLiteral("UpDown1"),     QStringLiteral("btnSearchT"),
        QStringLiteral("edit.over"),   QStringLiteral("detail.btn.total"),
    };
}
}  // namespace

TotalPage::TotalPage(const RecordPageServices& services, QWidget* parent)
    : RecordPage(services, TotalNames(), &StepSummaryShift, parent) {
    setObjectName(QStringLiteral("gbTotal"));
    station::ui::SetSkinElement(this, QStringLiteral("dlg.total"));
    m_model = new SummaryModel(this);
    m_grid = addGrid(QStringLiteral("dbgTotal"), m_model);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both time columns are widened so the 19-character text "yyyy-MM-dd HH:mm:ss" fits.
    m_grid->horizontalHeader()->resizeSection(SummaryModel::ColumnDates, kTimeWidth);
    m_grid->horizontalHeader()->resizeSection(SummaryModel::ColumnDt2, kTimeWidth);

    m_print = addButton(QStringLiteral("btnPrintT"), QStringLiteral("打印"));
    m_export = addButton(QStringLiteral("btnExportT"), QStringLiteral("导出EXCEL"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_print);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(positionLabel());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeBar());
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(rangeBar(), &RecordRangeBar::searchClicked, this, &TotalPage::btnSearchTClick);
    connect(rangeBar(), &RecordRangeBar::arrowClicked, this, &TotalPage::UpDown1Click);
    connect(m_print, &QPushButton::clicked, this, &TotalPage::btnPrintTClick);
    connect(m_export, &QPushButton::clicked, this, &TotalPage::btnExportTClick);
    // A new result set and a moved cursor both refresh the position label.
    connect(m_model, &SummaryModel::modelReset, this, &TotalPage::dsTotalDataChange);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TotalPage::dsTotalDataChange);
}

TotalPage::~TotalPage() = default;

void TotalPage::btnSearchTClick() {
    const std::optional<RecordFilter> filter = currentFilter();
    QList<SummaryRow> rows;
    // A missing filter or run returning false empties the grid and forgets the device, so a later
    // print takes its header from the pickers.
    if (!filter || !run([&] { rows = m_services.records.summary(*filter); })) {
        m_model->clear();
        m_searchedDevice.clear();
        return;
    }
    // Taken only after success, so the print header names the device of the rows shown, not
    // whatever the box holds later.
    m_searchedDevice = rangeBar()->deviceText();
    m_model->setRows(rows);
    // Puts the cursor on the first row. On an empty result index(0, 0) is invalid, no row is
    // current, and the label shows 0.
    m_grid->selectionModel()->setCurrentIndex(
        m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TotalPage::UpDown1Click(ShiftArrow arrow) {
    stepShift(arrow);
}

void TotalPage::dsTotalDataChange() {
    const QModelIndex current = m_grid->selectionModel()->currentIndex();
    // With row index 2 current among 10 rows the label gets 3 of 10; with no current row it gets
    // 0.
    showPosition(current.isValid() ? current.row() + 1 : 0, m_model->rowCount());
}

void TotalPage::btnExportTClick() {
    const std::optional<ExportChoice> choice = askExportFile();
    if (!choice) {
        return;
    }
    // The export reads the total row, and the view stays there, written or not.
    const QList<SummaryRow>& rows = m_model->rows();
    // The cursor moves only when the last row is the total row; the rows go to ExportSummary
    // either way.
    if (!rows.isEmpty() && rows.last().isTotal) {
        const QModelIndex total = m_model->index(int(rows.size()) - 1, 0);
        m_grid->selectionModel()->setCurrentIndex(
            total, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid->scrollTo(total);
    }
    showExportOutcome(ExportSummary(rows, choice->path, choice->format));
}

void TotalPage::btnPrintTClick() {
    QString error;
    const std::optional<QString> html =
        LoadReportTemplate(ReportTemplatePath(m_services.programFolder), &error);
    if (!html) {
        m_services.prompter.showError(error);
        return;
    }
    ReportHeader header;
    const QList<SummaryRow>& rows = m_model->rows();
    // The total row's first and last swipe times become the report's period, and the device is the
    // one the search ran with.
    if (!rows.isEmpty() && rows.last().isTotal) {
        header.from = rows.last().firstSwipe;
        header.to = rows.last().lastSwipe;
        header.device = m_searchedDevice;
    } else {
        // Nothing searched: no device was filtered on, whatever the box says now.
        header.from = rangeBar()->start();
        header.to = rangeBar()->end();
    }
    QTextDocument document;
    // Named explicitly: the default font may have no Chinese glyphs.
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
    document.setDefaultFont(font);
    document.setHtml(RenderSummaryReport(*html, header, rows));
    showPrintPreview(document);
}

// Virtual so that the modal dialog can be replaced. The lambda holds document by reference, which
// is sound because exec blocks until the dialog closes and the caller's document outlives that.
void TotalPage::showPrintPreview(QTextDocument& document) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("报表预览"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&document](QPrinter* target) { document.print(target); });
    preview.exec();
}

}  // namespace station::reports::ui
