#pragma once

#include <QList>
#include <optional>

#include "reports/RecordsRepository.h"
#include "reports/ui/RecordPage.h"

class QCheckBox;
class QPushButton;
class QTableView;

namespace station::reports::ui {

class DetailModel;
class PhotoButton;

// gbxDetail, the record detail page: the range bar, the record grid dbgDetail, the photo of the
// current record (Image1, with chkShowJpeg for the second photo), delete and export. The grid
// and the photo are placed by FormResize: the photo at the right, half the grid's height
// (4:3), 10 pixels from the page's right edge; the grid ends 20 pixels left of it and 8 above
// btnDelete.
class DetailPage : public RecordPage {
    Q_OBJECT
public:
    explicit DetailPage(const RecordPageServices& services, QWidget* parent = nullptr);
    ~DetailPage() override;

    DetailModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    PhotoButton* photo() const { return m_photo; }
    QCheckBox* showJpegBox() const { return m_showJpeg; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* exportButton() const { return m_export; }
    // The grid's current row, -1 for none.
    int currentRow() const;

    // Searches the bar's range, plate part and terminal, ordered by plate and time.
    void btnSearchClick();
    // The 50 most recently stored records, newest first (the new-record button's view).
    void showNewest();
    // Orders the open view by the clicked column, ascending; nothing when no view is open.
    void dbgDetailTitleClick(int column);
    // Deletes the marked rows after a question (PlanRecordDeletion); the cursor's row alone is
    // never deleted unmarked.
    void btnDeleteClick();
    // Writes every row of the open view; without an open view nothing is asked or written.
    void btnExportClick();
    // Enlarges the photo to the grid's height until the next resize of the page.
    void Image1Click();
    void UpDown2Click(ShiftArrow arrow);
    // The position sub-item and the photo of the current row.
    void dsDetailDataChange();
    void FormResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A hidden page lets go of the grid's cursor, so the engine can reuse its log.
    void hideEvent(QHideEvent* event) override;

private:
    void buildGrid();
    // Opens a view and makes `row` (or the last row when fewer) current. Errors leave the grid
    // empty and are shown.
    void openQuery(const DetailQuery& query, int row = 0);
    // Rows with a marked cell, as many times as they have marked cells.
    QList<int> markedRows() const;
    void showPhoto();

    DetailModel* m_model = nullptr;
    // What an export writes: the newest records until a view opens, then the view that opened
    // last; none after a refused or failed search, whose rows the page does not show.
    std::optional<DetailQuery> m_exportQuery = DetailQuery{};
    QTableView* m_grid = nullptr;
    PhotoButton* m_photo = nullptr;
    QCheckBox* m_showJpeg = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_export = nullptr;
    bool m_photoEnlarged = false;
};

}  // namespace station::reports::ui
