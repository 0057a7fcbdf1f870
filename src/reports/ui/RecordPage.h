#pragma once

#include <QGroupBox>
#include <functional>
#include <optional>

#include "reports/RecordFilter.h"
#include "reports/ShiftStepper.h"
#include "reports/WorkbookWriter.h"
#include "reports/ui/RecordRangeBar.h"

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QTableView;

namespace station {
class Prompter;
}
namespace station::devices {
class ConfigRepository;
}
namespace station::reports {
class RecordsRepository;
struct ExportOutcome;
}  // namespace station::reports

namespace station::reports::ui {

// What the record pages work with; built by the composition root, outlives the pages.
struct RecordPageServices {
    RecordsRepository& records;
    devices::ConfigRepository& configs;
    Prompter& prompter;
    QString dataFolder;     // photos under its PIC folder
    QString programFolder;  // the report template beside the program
};

// What the detail and the summary page share: the range bar, the position sub-item "page",
// the device box filling, the filter the bar stands for and the shift arrows. Engine errors
// go to the Prompter's error box.
class RecordPage : public QGroupBox {
    Q_OBJECT
public:
    ~RecordPage() override;

    RecordRangeBar* rangeBar() const { return m_bar; }
    // The sub-item "page": "%d/%d" with the current row (from 1, 0 for none) and the row count.
    QLabel* positionLabel() const { return m_position; }

    // Fills the device box from Config (its entries, then "[全部]"; the first one chosen). Runs
    // on page entry and whenever the box drops down.
    void cbbMachineDropDown();

protected:
    using ShiftStep = std::optional<ShiftRange> (*)(ShiftArrow, const ShiftRange&, const QString&,
                                                    const QString&, QString*);

    RecordPage(const RecordPageServices& services, const RangeBarNames& names, ShiftStep step,
               QWidget* parent);

    // The search the bar stands for. A device entry, or a typed name of a terminal, filters by
    // its device number (Addr); "[全部]" takes every terminal. None after an error, which has
    // been shown (an engine error, a text that names no terminal, or an entry whose terminal
    // has gone from Config): a text that is no terminal never stands for every terminal.
    std::optional<RecordFilter> currentFilter();
    // Steps the bar's range with the shift starts of the chosen terminal; the search is not run.
    // Without a terminal (or with shift starts that are no times) the error is shown and the
    // range stays.
    void stepShift(ShiftArrow arrow);
    void showPosition(qint64 row, qint64 count);
    // A read-only grid over `model`, whole rows selected (skin "comwnd.total").
    QTableView* addGrid(const QString& objectName, QAbstractItemModel* model);
    // A button of the page (skin "button").
    QPushButton* addButton(const QString& objectName, const QString& caption);
    // Runs an action; an engine error goes to the error box. False after an error.
    bool run(const std::function<void()>& action);

    struct ExportChoice {
        QString path;
        WorkbookFormat format = WorkbookFormat::Xls;
    };
    // The save dialog "导出EXCEL" with the workbook formats; none when cancelled.
    std::optional<ExportChoice> askExportFile();
    // Success as a notice, failure with the error icon, nothing for an empty message.
    void showExportOutcome(const ExportOutcome& outcome);

    RecordPageServices m_services;

private:
    // The Config ID of the terminal the device box names (an entry, else a terminal's name),
    // none for "[全部]". False after a refusal that has been shown.
    bool chosenDevice(std::optional<qint64>* device);

    RecordRangeBar* m_bar = nullptr;
    QLabel* m_position = nullptr;
    ShiftStep m_step;
};

}  // namespace station::reports::ui
