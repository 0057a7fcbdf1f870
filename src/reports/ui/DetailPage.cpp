/*
 * Builds the detail page and drives it. The constructor wires the range bar, grid, photo, checkbox
 * and buttons to the handlers below. Every change of view goes through openQuery, which opens the
 * model's query, makes a row current and refreshes the position label and photo through
 * dsDetailDataChange. The grid and the photo are not placed by the layout: FormResize sets their
 * geometry by hand in the room a spacer keeps free, and it runs again on resize, show and layout
 * requests. m_exportQuery follows the last view that opened, so an export reads that view anew
 * through the repository rather than taking the rows scrolled to.
 */
#include "reports/ui/DetailPage.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "reports/RecordDeletion.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "reports/ShiftStepper.h"
#include "reports/ui/DetailModel.h"
#include "reports/ui/PhotoButton.h"
#include "reports/ui/RecordPhoto.h"

namespace station::reports::ui {

namespace {
constexpr int kCardIdWidth = 90;
constexpr int kIoDateWidth = 150;
constexpr int kIoStateWidth = 80;
constexpr int kGridGap = 8;      // below the bar and above btnDelete
constexpr int kPhotoGap = 20;    // between the grid and the photo
constexpr int kPhotoRight = 10;  // between the photo and the page's right edge
// The constructor's spacer keeps this height, plus a gap above and below, free between the bar and
// the buttons, so FormResize has room to place the grid.
constexpr int kMinimumGridHeight = 160;

// Object names for the range bar's widgets, in the order of RangeBarNames' fields.
RangeBarNames DetailNames() {
    return RangeBarNames{
        QStringLiteral("cbbMachine"),        QStringLiteral("edtSearch"), QStringLiteral("dpDate1"),
        QStringLiteral("dpTime1"),           QStringLiteral("dpDate2"),   QStringLiteral("dpTime2"),
        QStringLiteral("UpDown2"),           QStringLiteral("btnSearch"), QStringLiteral("edit"),
        QStringLiteral("detail.btn.search"),
    };
}
}  // namespace

DetailPage::DetailPage(const RecordPageServices& services, QWidget* parent)
    : RecordPage(services, DetailNames(), &StepDetailShift, parent) {
    setObjectName(QStringLiteral("gbxDetail"));
    station::ui::SetSkinElement(this, QStringLiteral("dlg.detail"));
    m_model = new DetailModel(services.records, this);
    // The model is created first because buildGrid hands it to addGrid and then connects to the
    // grid's selection model, which exists only once the grid has a model.
    buildGrid();

    m_photo = new PhotoButton(this);
    m_showJpeg = new QCheckBox(QStringLiteral("显示第2张图"), this);
    m_showJpeg->setObjectName(QStringLiteral("chkShowJpeg"));
    m_showJpeg->setToolTip(QStringLiteral("Ctrl键可切换双图片"));
    m_showJpeg->setFocusPolicy(Qt::NoFocus);
    station::ui::SetSkinElement(m_showJpeg, QStringLiteral("checkbox"));
    // Stays hidden until showPhoto finds a second photo for the current row.
    m_showJpeg->hide();
    m_delete = addButton(QStringLiteral("btnDelete"), QStringLiteral("删除"));
    m_export = addButton(QStringLiteral("btnExport"), QStringLiteral("导出EXCEL"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_delete);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(m_showJpeg);
    buttons->addSpacing(12);
    buttons->addWidget(positionLabel());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeBar());
    // The grid and the photo are placed by FormResize in the room this keeps free.
    layout->addSpacerItem(new QSpacerItem(0, kMinimumGridHeight + 2 * kGridGap,
                                          QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(buttons);

    connect(rangeBar(), &RecordRangeBar::searchClicked, this, &DetailPage::btnSearchClick);
    connect(rangeBar(), &RecordRangeBar::arrowClicked, this, &DetailPage::UpDown2Click);
    connect(m_photo, &PhotoButton::clicked, this, &DetailPage::Image1Click);
    connect(m_showJpeg, &QCheckBox::toggled, this, &DetailPage::dsDetailDataChange);
    connect(m_delete, &QPushButton::clicked, this, &DetailPage::btnDeleteClick);
    connect(m_export, &QPushButton::clicked, this, &DetailPage::btnExportClick);
    connect(m_model, &DetailModel::modelReset, this, &DetailPage::dsDetailDataChange);
    // Queued, so the error box opens after the model's read has returned, not in the middle of the
    // view's fetchMore call.
    connect(
        m_model, &DetailModel::readFailed, this,
        [this](const QString& text) { m_services.prompter.showError(text); }, Qt::QueuedConnection);
    // Sets the position label and the photo for the empty grid before any query opens.
    dsDetailDataChange();
}

DetailPage::~DetailPage() = default;

void DetailPage::buildGrid() {
    m_grid = addGrid(QStringLiteral("dbgDetail"), m_model);
    // Ctrl and Shift extend the selection, so btnDeleteClick can take several rows at once.
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->resizeSection(DetailModel::ColumnCardId, kCardIdWidth);
    titles->resizeSection(DetailModel::ColumnIoDate, kIoDateWidth);
    titles->resizeSection(DetailModel::ColumnIoState, kIoStateWidth);
    connect(titles, &QHeaderView::sectionClicked, this, &DetailPage::dbgDetailTitleClick);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DetailPage::dsDetailDataChange);
    // eventFilter watches the grid's key events for the Ctrl photo toggle.
    m_grid->installEventFilter(this);
}

int DetailPage::currentRow() const {
    const QModelIndex current = m_grid->selectionModel()->currentIndex();
    // A current index beyond the rows read counts as none, so callers never pass an out-of-range
    // row to m_model->row().
    return current.isValid() && current.row() < m_model->rowCount() ? current.row() : -1;
}

void DetailPage::openQuery(const DetailQuery& query, int row) {
    // A failed setQuery leaves the model closed. Clearing m_exportQuery then means export writes
    // nothing the grid does not show.
    if (!run([&] { m_model->setQuery(query); })) {
        m_exportQuery.reset();
        return;
    }
    m_exportQuery = query;
    // fetchUpTo returns false when `row` lies past the result's end, after reading to that end, so
    // the last row becomes current instead. Example: reopening at row 48 after deletes left 48
    // rows gives row 47.
    if (m_model->totalCount() > 0 && !m_model->fetchUpTo(row)) {
        row = m_model->rowCount() - 1;
    }
    // Covers the empty result, where row stays 0 and rowCount is 0, so nothing is selected.
    if (row >= 0 && row < m_model->rowCount()) {
        m_grid->selectionModel()->setCurrentIndex(
            m_model->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid->scrollTo(m_model->index(row, 0));
    }
    // Called even when no row became current, so the label shows the new count.
    dsDetailDataChange();
}

void DetailPage::btnSearchClick() {
    const std::optional<RecordFilter> filter = currentFilter();
    // The refused filter has already shown its error. Closing the model and clearing m_exportQuery
    // keep the old view from staying on screen or being exported.
    if (!filter) {
        m_model->close();
        m_exportQuery.reset();
        return;
    }
    DetailQuery query;
    query.filter = *filter;
    openQuery(query);
}

void DetailPage::showNewest() {
    openQuery(DetailQuery{});
}

void DetailPage::dbgDetailTitleClick(int column) {
    if (!m_model->isOpen()) {
        return;
    }
    // Keeps the open view's filter and changes only its order; openQuery then starts again at row
    // 0.
    DetailQuery query = m_model->query();
    query.orderBy = DetailModel::fieldOf(column);
    openQuery(query);
}

QList<int> DetailPage::markedRows() const {
    // Any marked cell marks its row, whether the selection was made by whole rows or not.
    QList<int> rows;
    const QModelIndexList selected = m_grid->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected) {
        // Skips indexes beyond the rows read, so the ids taken in btnDeleteClick stay in range.
        if (index.row() < m_model->rowCount()) {
            rows << index.row();
        }
    }
    return rows;
}

void DetailPage::btnDeleteClick() {
    const std::optional<RecordDeletion> deletion = PlanRecordDeletion(markedRows(), currentRow());
    // Nothing is deleted unless a plan exists and the answer is Yes.
    if (!deletion || MessageBoxAuto(m_services.prompter, deletion->question, 0) != mb::kIdYes) {
        return;
    }
    // The ids are taken before close(), which drops the rows read.
    QList<qint64> ids;
    for (int row : deletion->rows) {
        ids << m_model->row(row).id;
    }
    const DetailQuery query = m_model->query();
    m_model->close();  // the engine lets go of the result before its rows go
    // A failed delete has shown its error; the view reopens either way so the grid matches the
    // engine.
    run([&] { m_services.records.deleteRecords(ids); });
    // openQuery moves to the last row when the result has become shorter than the first deleted
    // row.
    openQuery(query, deletion->rows.first());
}

void DetailPage::btnExportClick() {
    // Without a view that opened, no file is asked for. The file is chosen before reading, so a
    // cancel costs no read.
    if (!m_exportQuery) {
        return;
    }
    const std::optional<ExportChoice> choice = askExportFile();
    if (!choice) {
        return;
    }
    // Every row of the shown view, read anew, not only those scrolled to.
    QList<DetailRow> rows;
    // An engine error stops here, before any file is written.
    if (!run([&] { rows = m_services.records.detailRows(*m_exportQuery); })) {
        return;
    }
    showExportOutcome(ExportDetail(rows, choice->path, choice->format));
}

void DetailPage::UpDown2Click(ShiftArrow arrow) {
    stepShift(arrow);
}

void DetailPage::dsDetailDataChange() {
    const int row = currentRow();
    // The position counts from 1 against the whole result, not only the rows read: the first row
    // of 1000000 shows 1/1000000, and no current row shows 0/1000000.
    showPosition(row + 1, m_model->totalCount());
    showPhoto();
}

void DetailPage::showPhoto() {
    const int row = currentRow();
    QString first;
    QString second;
    if (row >= 0) {
        first = RecordPhoto::FirstPath(m_services.dataFolder, m_model->row(row));
        second = RecordPhoto::SecondPath(m_services.dataFolder, m_model->row(row));
    }
    // The checkbox shows only when the current row has a second photo. When it is checked, that
    // second path is chosen; otherwise the first is chosen.
    m_showJpeg->setVisible(RecordPhoto::Exists(second));
    const QString path = m_showJpeg->isChecked() ? second : first;
    // A path that does not exist, or a file that does not load, shows RecordPhoto's fallback
    // picture under its own path.
    const QPixmap picture = RecordPhoto::Exists(path) ? QPixmap(path) : QPixmap();
    if (picture.isNull()) {
        m_photo->showPicture(RecordPhoto::kFallbackPath, RecordPhoto::Fallback());
    } else {
        m_photo->showPicture(path, picture);
    }
}

void DetailPage::Image1Click() {
    // Stays enlarged until resizeEvent clears the flag.
    m_photoEnlarged = true;
    FormResize();
}

void DetailPage::FormResize() {
    if (layout()) {
        // Activating the layout first gives the bar and btnDelete their final geometry before the
        // grid and photo are placed between them.
        layout()->activate();
    }
    const int gridLeft = contentsRect().left();
    const int gridTop = rangeBar()->geometry().bottom() + 1 + kGridGap;
    // Example: bar bottom 59 and btnDelete at y 500 give gridTop 68 and gridHeight 424. The photo
    // is then 212 high and 283 wide (212 * 4 / 3 rounded), or 424 high when enlarged. The clamp
    // keeps a page that is too short from giving negative sizes.
    const int gridHeight = std::max(m_delete->y() - gridTop - kGridGap, 0);
    const int photoHeight = m_photoEnlarged ? gridHeight : gridHeight / 2;
    const int photoWidth = qRound(photoHeight * 4.0 / 3.0);
    const int photoLeft = width() - photoWidth - kPhotoRight;
    m_photo->setGeometry(photoLeft, gridTop, photoWidth, photoHeight);
    // Clamped at 0 when the page is too narrow for the photo and its gap.
    m_grid->setGeometry(gridLeft, gridTop, std::max(photoLeft - kPhotoGap - gridLeft, 0),
                        gridHeight);
}

void DetailPage::resizeEvent(QResizeEvent* event) {
    RecordPage::resizeEvent(event);
    // Any resize returns the photo to half the grid's height.
    m_photoEnlarged = false;
    FormResize();
}

void DetailPage::hideEvent(QHideEvent* event) {
    RecordPage::hideEvent(event);
    // The rows read stay in the grid; reading resumes past them on the next fetch.
    m_model->suspendReading();
}

bool DetailPage::event(QEvent* event) {
    const bool handled = RecordPage::event(event);
    // Both events can move the bar or the buttons, so the grid and photo are placed again after
    // the base class has handled them.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        FormResize();
    }
    return handled;
}

bool DetailPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Holding Ctrl alone shows the second photo; letting go shows the first.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is masked so Ctrl alone still counts on keypad keys. Ctrl pressed
        // with a mouse button held does not count.
        const bool ctrlAlone = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
                               QGuiApplication::mouseButtons() == Qt::NoButton;
        // The signal is blocked so toggled does not call dsDetailDataChange as well; the call
        // below is the only one.
        const QSignalBlocker quiet(m_showJpeg);
        m_showJpeg->setChecked(ctrlAlone);
        dsDetailDataChange();
    }
    // The event is passed on, so the grid still handles the key itself.
    return RecordPage::eventFilter(watched, event);
}

}  // namespace station::reports::ui
