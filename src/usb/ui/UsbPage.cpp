/*
 * Builds the USB page and connects it both ways to a UsbSession. Operator actions go to the
 * session: a drop-down opening, a device chosen, the last-read date or time edited, the source and
 * destination choices, and the two buttons. The session's signals about drives, devices, the
 * last-read time, the running state and progress redraw the widgets. Export first asks the session
 * whether it may go ahead, then shows the kept options dialog through a replaceable runner, and
 * only on acceptance hands its options and the formatter to the session. The page holds references
 * to the session, prompter and formatter, so those must outlive it.
 */
#include "usb/ui/UsbPage.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/Prompter.h"
#include "common/ui/Skin.h"
#include "devices/ui/DeviceComboBox.h"
#include "usb/UsbSession.h"
#include "usb/ui/DropDownBox.h"
#include "usb/ui/ExportSetDialog.h"

namespace station::usb::ui {

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* PictureButton(QWidget* parent, const char* name, QStyle::StandardPixmap picture,
                           const QString& tip, const QString& element) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    station::ui::SetSkinElement(button, element);
    return button;
}

}  // namespace

UsbPage::UsbPage(UsbSession& session, Prompter& prompter, DiskFormatter& formatter, QWidget* parent)
    : QGroupBox(parent),
      m_session(session),
      m_prompter(prompter),
      m_formatter(formatter),
      m_runDialog([](QDialog& dialog) { return dialog.exec(); }) {
    setObjectName(QStringLiteral("gbUdisk"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlUdiskMain"));

    m_cbUDisk = new DropDownBox(panel);
    m_cbUDisk->setObjectName(QStringLiteral("cbUDisk"));
    m_cbxYTJList = new DropDownBox(panel);
    m_cbxYTJList->setObjectName(QStringLiteral("cbxYTJList"));
    m_dpLastDate = new QDateEdit(panel);
    m_dpLastDate->setObjectName(QStringLiteral("dpLastDate"));
    m_dpLastDate->setDisplayFormat(QStringLiteral("yyyy'年'M'月'd'日'"));
    m_dpLastDate->setMinimumDate(QDate(1899, 12, 30));
    m_dpLastDate->setCalendarPopup(true);
    m_dpLastTime = new QTimeEdit(panel);
    m_dpLastTime->setObjectName(QStringLiteral("dpLastTime"));
    m_dpLastTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_chkReadFromExport = new QCheckBox(QStringLiteral("从Export文件读取"), panel);
    m_chkReadFromExport->setObjectName(QStringLiteral("chkReadFromExport"));
    m_chkReadFromExport->setToolTip(QStringLiteral(
        "优先从U盘上的Export.cmd文件中读取数据，如果没有此文件则从DCIM目录中读取照片。"));
    m_cbbDest = new QComboBox(panel);
    m_cbbDest->setObjectName(QStringLiteral("cbbDest"));
    m_cbbDest->addItems({QStringLiteral("电脑硬盘"), QStringLiteral("云平台")});
    m_cbbDest->setCurrentIndex(0);
    m_btnImport = PictureButton(panel, "btnImport", QStyle::SP_ArrowDown,
                                QStringLiteral("从U盘导入"), QStringLiteral("btn.udisk.import"));
    m_btnUSBExport = PictureButton(panel, "btnUSBExport", QStyle::SP_ArrowUp,
                                   QStringLiteral("导出到U盘"), QStringLiteral("btn.udisk.export"));
    m_progress = new QProgressBar(panel);
    m_progress->setObjectName(QStringLiteral("pbImport"));
    m_progress->setTextVisible(true);
    // %v/%m shows done over total, so progress(3, 10) reads 3/10.
    m_progress->setFormat(QStringLiteral("%v/%m"));
    // Hidden until the session reports a run.
    m_progress->setVisible(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->addWidget(m_cbUDisk, 0, 0, 1, 3);
    grid->addWidget(Label(panel, "StaticText1", QStringLiteral("设备列表:")), 1, 0);
    grid->addWidget(m_cbxYTJList, 1, 1, 1, 2);
    grid->addWidget(Label(panel, "txtTimeScope", QStringLiteral("指定时间:")), 2, 0);
    grid->addWidget(m_dpLastDate, 2, 1);
    grid->addWidget(m_dpLastTime, 2, 2);
    grid->addWidget(m_chkReadFromExport, 3, 1);
    grid->addWidget(m_cbbDest, 3, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnImport);
    buttons->addWidget(m_btnUSBExport);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(panel);
    column->addLayout(grid);
    column->addLayout(buttons);
    column->addStretch(1);
    column->addWidget(m_progress);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);

    // Created once with the page as parent, so the operator's choices stay from one export to the
    // next.
    m_exportSet = new ExportSetDialog(this);

    // Opening the drive list asks the session to relist the drives first; the new list comes back
    // through drivesChanged and showDrives.
    connect(m_cbUDisk, &DropDownBox::aboutToDropDown, &m_session, &UsbSession::ListUsbDrives);
    connect(m_cbxYTJList, &DropDownBox::aboutToDropDown, &m_session, &UsbSession::refillDevices);
    // activated fires only on the operator's own choice, unlike currentIndexChanged, so
    // showDevices setting the index does not echo back to the session.
    connect(m_cbxYTJList, &QComboBox::activated, &m_session, &UsbSession::selectDevice);
    connect(m_dpLastDate, &QDateEdit::dateChanged, this, &UsbPage::dpLastDateChange);
    connect(m_dpLastTime, &QTimeEdit::timeChanged, this, &UsbPage::dpLastDateChange);
    connect(m_chkReadFromExport, &QCheckBox::toggled, &m_session, &UsbSession::setFromExportFile);
    // Index 1 is the cloud entry; any other index, -1 included, means the computer.
    connect(m_cbbDest, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_session.setDestination(index == 1 ? ImportDestination::Cloud
                                            : ImportDestination::Computer);
    });
    connect(m_btnImport, &QPushButton::clicked, this, &UsbPage::btnImportClick);
    connect(m_btnUSBExport, &QPushButton::clicked, this, &UsbPage::btnUSBExportClick);

    connect(&m_session, &UsbSession::drivesChanged, this, &UsbPage::showDrives);
    connect(&m_session, &UsbSession::devicesChanged, this, &UsbPage::showDevices);
    connect(&m_session, &UsbSession::lastReadChanged, this, &UsbPage::showLastRead);
    connect(&m_session, &UsbSession::runningChanged, this, &UsbPage::showRunning);
    connect(&m_session, &UsbSession::progress, this, [this](int done, int total) {
        m_progress->setRange(0, total);
        m_progress->setValue(done);
    });
    // The check box and the destination index were set before these connections existed, so their
    // starting values are pushed to the session here.
    m_session.setFromExportFile(false);
    m_session.setDestination(ImportDestination::Computer);
    // Fills the date and time once; later values arrive through lastReadChanged.
    showLastRead();
}

UsbPage::~UsbPage() = default;

void UsbPage::showDrives() {
    m_cbUDisk->clear();
    m_cbUDisk->addItems(m_session.driveEntries());
    // Selects the first drive when there is one; -1 leaves an empty box with no selection.
    m_cbUDisk->setCurrentIndex(m_cbUDisk->count() > 0 ? 0 : -1);
}

void UsbPage::showDevices() {
    devices::ui::FillDeviceComboBox(*m_cbxYTJList, m_session.deviceChoices());
    // The session decides which device is selected; setting the index here does not emit
    // activated, so nothing loops.
    m_cbxYTJList->setCurrentIndex(m_session.selectedDevice());
}

void UsbPage::showLastRead() {
    // Blocked so that writing the session's value does not fire dpLastDateChange. Otherwise the
    // date write alone would call changeLastRead with the new date and the old time.
    const QSignalBlocker dateBlocker(m_dpLastDate);
    const QSignalBlocker timeBlocker(m_dpLastTime);
    m_dpLastDate->setDate(m_session.lastRead().date());
    m_dpLastTime->setTime(m_session.lastRead().time());
}

void UsbPage::dpLastDateChange() {
    // Date and time always go together, so editing either one sends both current values.
    m_session.changeLastRead(m_dpLastDate->date(), m_dpLastTime->time());
}

void UsbPage::showRunning(bool running) {
    // A range of 0 to 0 puts the bar into its busy display until the first progress signal sets a
    // real range.
    m_progress->setRange(0, 0);
    m_progress->setVisible(running);
}

void UsbPage::btnImportClick() {
    m_session.importClicked();
}

void UsbPage::btnUSBExportClick() {
    // A refusal stops the export before the options dialog opens. Its text is shown, and focus
    // moves to the device list only when the refusal asks for it and the list is enabled and
    // visible.
    if (const auto refusal = m_session.checkExport()) {
        MessageBoxAuto(m_prompter, refusal->text);
        if (refusal->focusDeviceList && m_cbxYTJList->isEnabled() && m_cbxYTJList->isVisible()) {
            m_cbxYTJList->setFocus();
        }
        return;
    }
    // Anything other than Accepted, such as Cancel or closing the window, exports nothing.
    if (m_runDialog(*m_exportSet) != QDialog::Accepted) {
        return;
    }
    // The options are read only after acceptance, from the same dialog instance each time.
    m_session.exportToDisk(m_exportSet->options(), m_formatter);
}

}  // namespace station::usb::ui
