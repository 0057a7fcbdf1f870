/*
 * Holds what the record pages share. The constructor builds the range bar and the position label.
 * The protected helpers turn the bar into a RecordFilter, step its range by a shift, build grids
 * and buttons, and run the export dialog. Every engine call goes through run, which catches
 * db::DbError, shows its text and returns false, so callers stop on false without showing anything
 * more. chosenDevice resolves the device box text for both currentFilter and stepShift.
 */
#include "reports/ui/RecordPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "db/DbError.h"
#include "devices/DeviceCombo.h"
#include "devices/ui/DeviceComboBox.h"
#include "reports/RecordExport.h"
#include "reports/RecordsRepository.h"
#include "reports/ui/DeviceDropDown.h"

namespace station::reports::ui {

namespace {
// Dialog filters and the formats they stand for; the first is the default.
const std::pair<QString, WorkbookFormat> kExportFilters[] = {
    {QStringLiteral("Excel 8.0(*.xls)"), WorkbookFormat::Xls},
    {QStringLiteral("Excel 2007(*.xlsx)"), WorkbookFormat::Xlsx},
    {QStringLiteral("CSV UTF-8(*.csv)"), WorkbookFormat::Csv},
};
}  // namespace

RecordPage::RecordPage(const RecordPageServices& services, const RangeBarNames& names,
                       ShiftStep step, QWidget* parent)
    : QGroupBox(parent), m_services(services), m_step(step) {
    m_bar = new RecordRangeBar(names, this);
    // Each drop-down refills the device entries from Config before the list opens.
    connect(m_bar, &RecordRangeBar::deviceDropDown, this, &RecordPage::cbbMachineDropDown);
    m_position = station::ui::AddSubItem(this, QStringLiteral("page"));
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for a seven-digit row and count, so the label does not grow as the numbers do.
    m_position->setMinimumWidth(
        m_position->fontMetrics().horizontalAdvance(QStringLiteral("0000000/0000000")));
    showPosition(0, 0);
}

RecordPage::~RecordPage() = default;

void RecordPage::cbbMachineDropDown() {
    run([&] {
        devices::ui::FillDeviceComboBox(*m_bar->deviceBox(),
                                        devices::DeviceChoices(m_services.configs));
    });
}

bool RecordPage::run(const std::function<void()>& action) {
    // Only db::DbError is caught; any other exception reaches the caller.
    try {
        action();
        return true;
    } catch (const db::DbError& error) {
        m_services.prompter.showError(error.text());
        return false;
    }
}

bool RecordPage::chosenDevice(std::optional<qint64>* device) {
    const QString text = m_bar->deviceText();
    *device = std::nullopt;
    // The all-devices entry means no device filter, and *device stays empty.
    if (text == devices::kAllDevices) {
        return true;
    }
    *device = m_bar->selectedDeviceId();
    if (*device) {
        return true;
    }
    // An empty text is refused rather than taken as every terminal.
    if (text.isEmpty()) {
        m_services.prompter.showError(QStringLiteral("请从列表中选择设备。"));
        return false;
    }
    // The box may predate a terminal added since it was filled.
    if (!run([&] { *device = m_services.records.deviceIdByName(text); })) {
        return false;
    }
    if (!*device) {
        m_services.prompter.showError(
            QStringLiteral("设备 \"%1\" 不存在，请从列表中选择设备。").arg(text));
        return false;
    }
    return true;
}

std::optional<RecordFilter> RecordPage::currentFilter() {
    RecordFilter filter;
    filter.start = m_bar->start();
    filter.end = m_bar->end();
    filter.plateText = m_bar->plateText();
    std::optional<qint64> device;
    if (!chosenDevice(&device)) {
        return std::nullopt;
    }
    if (!device) {
        return filter;
    }
    std::optional<int> addr;
    // The Addr is looked up anew, so a terminal removed from Config since the box was filled is
    // caught here.
    if (!run([&] { addr = m_services.records.deviceAddr(*device); })) {
        return std::nullopt;
    }
    if (!addr) {
        m_services.prompter.showError(
            QStringLiteral("设备 \"%1\" 已不存在，请重新选择设备。").arg(m_bar->deviceText()));
        return std::nullopt;
    }
    filter.addr = addr;
    return filter;
}

void RecordPage::stepShift(ShiftArrow arrow) {
    std::optional<std::pair<QString, QString>> shifts;
    std::optional<qint64> device;
    if (!chosenDevice(&device)) {
        return;
    }
    if (device) {
        if (!run([&] { shifts = m_services.records.deviceShifts(*device); })) {
            return;
        }
    }
    // No terminal: its shift starts are empty, which are no times.
    const auto [morningStart, eveningStart] = shifts.value_or(std::pair<QString, QString>());
    QString error;
    const std::optional<ShiftRange> next =
        m_step(arrow, m_bar->range(), morningStart, eveningStart, &error);
    if (!next) {
        m_services.prompter.showError(error);
        return;
    }
    m_bar->setRange(*next);
}

QTableView* RecordPage::addGrid(const QString& objectName, QAbstractItemModel* model) {
    auto* grid = new QTableView(this);
    grid->setObjectName(objectName);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
    grid->verticalHeader()->setVisible(false);
    // Rows are sized from the font, 6 pixels taller than a line of text.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setHighlightSections(false);
    station::ui::SetSkinElement(grid, QStringLiteral("comwnd.total"));
    return grid;
}

QPushButton* RecordPage::addButton(const QString& objectName, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    station::ui::SetSkinElement(button, QStringLiteral("button"));
    return button;
}

std::optional<RecordPage::ExportChoice> RecordPage::askExportFile() {
    QStringList filters;
    for (const auto& [filter, format] : kExportFilters) {
        filters << filter;
    }
    QString chosenFilter;
    ExportChoice choice;
    choice.path =
        m_services.prompter.askSaveFileName(QStringLiteral("导出EXCEL"), filters, &chosenFilter);
    // An empty path is taken as a cancelled dialog.
    if (choice.path.isEmpty()) {
        return std::nullopt;
    }
    // A filter that matches no entry leaves the default Xls format.
    for (const auto& [filter, format] : kExportFilters) {
        if (filter == chosenFilter) {
            choice.format = format;
        }
    }
    return choice;
}

void RecordPage::showExportOutcome(const ExportOutcome& outcome) {
    if (!outcome.message.isEmpty()) {
        // Flag 0 gives a plain notice; an error adds OK and the error icon.
        MessageBoxAuto(m_services.prompter, outcome.message,
                       outcome.isError ? (mb::kOk | mb::kIconError) : 0);
    }
}

void RecordPage::showPosition(qint64 row, qint64 count) {
    // Both numbers are shown as given; callers pass the row counted from 1, or 0 for none.
    m_position->setText(QStringLiteral("%1/%2").arg(row).arg(count));
}

}  // namespace station::reports::ui
