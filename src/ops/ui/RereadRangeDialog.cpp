/*
 * Builds the reread range dialog: two date-and-time picker pairs in a grid, two ticked boxes the
 * operator cannot change, and the 设置 and 关闭 buttons. Each showing refills the pickers from
 * DefaultRereadRange for the clock's current date and centres the dialog on its screen, so edits
 * made in one showing do not carry into the next. After exec returns Accepted, the caller reads
 * rangeStart and rangeEnd, each of which only joins a date picker with its time picker.
 */
#include "ops/ui/RereadRangeDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "ops/TerminalTexts.h"

namespace station::ops::ui {

namespace {

// The date text follows the default locale's long format, so it reads differently under another
// system language. The popup lets the operator pick the date from a calendar.
QDateEdit* DatePicker(const QString& name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    picker->setCalendarPopup(true);
    return picker;
}

// A fixed 24-hour format with seconds, so a range can be set to the second.
QTimeEdit* TimePicker(const QString& name, QWidget* parent) {
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

// Ticked and disabled, these boxes only display fixed settings, and no code here reads them.
QCheckBox* FixedTick(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(true);
    box->setEnabled(false);
    return box;
}

}  // namespace

// Only a reference to the clock is kept, so the clock must outlive the dialog.
RereadRangeDialog::RereadRangeDialog(const Clock& clock, QWidget* parent)
    : QDialog(parent), m_clock(clock) {
    setObjectName(QStringLiteral("TfmAllList"));
    setWindowTitle(QStringLiteral("设置从设备中读取数据的时间"));

    m_groupBox1 = new QGroupBox(QStringLiteral("指定时间范围"), this);
    m_groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    m_lbBeginDate = new QLabel(QStringLiteral("开始时间:"), m_groupBox1);
    m_lbBeginDate->setObjectName(QStringLiteral("lbBeginDate"));
    m_dpDate1 = DatePicker(QStringLiteral("dpDate1"), m_groupBox1);
    m_dpTime1 = TimePicker(QStringLiteral("dpTime1"), m_groupBox1);
    m_lbEndDate = new QLabel(QStringLiteral("结束时间:"), m_groupBox1);
    m_lbEndDate->setObjectName(QStringLiteral("lbEndDate"));
    m_dpDate2 = DatePicker(QStringLiteral("dpDate2"), m_groupBox1);
    m_dpTime2 = TimePicker(QStringLiteral("dpTime2"), m_groupBox1);
    m_cbIncludeScope =
        FixedTick(QStringLiteral("cbIncludeScope"), QStringLiteral("指定日期范围"), m_groupBox1);
    m_cbIncludeTime =
        FixedTick(QStringLiteral("cbIncludeTime"), QStringLiteral("包含时分秒"), m_groupBox1);

    m_btOk = new QPushButton(QStringLiteral("设置"), this);
    m_btOk->setObjectName(QStringLiteral("btOk"));
    // As the default button, 设置 is pressed by Enter, which accepts the dialog.
    m_btOk->setDefault(true);
    m_btClose = new QPushButton(QStringLiteral("关闭"), this);
    m_btClose->setObjectName(QStringLiteral("btClose"));
    connect(m_btOk, &QPushButton::clicked, this, &QDialog::accept);
    // 关闭 rejects, just as Escape does, so the caller sees a result other than Accepted.
    connect(m_btClose, &QPushButton::clicked, this, &RereadRangeDialog::btCloseClick);

    auto* grid = new QGridLayout(m_groupBox1);
    grid->addWidget(m_lbBeginDate, 0, 0);
    grid->addWidget(m_dpDate1, 0, 1);
    grid->addWidget(m_dpTime1, 0, 2);
    grid->addWidget(m_lbEndDate, 1, 0);
    grid->addWidget(m_dpDate2, 1, 1);
    grid->addWidget(m_dpTime2, 1, 2);
    grid->addWidget(m_cbIncludeScope, 2, 1);
    grid->addWidget(m_cbIncludeTime, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btOk);
    buttons->addWidget(m_btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_groupBox1);
    layout->addLayout(buttons);
    // A fixed dialog border: the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QDateTime RereadRangeDialog::rangeStart() const {
    // With no time spec given, the value is in local time.
    return QDateTime(m_dpDate1->date(), m_dpTime1->time());
}

QDateTime RereadRangeDialog::rangeEnd() const {
    return QDateTime(m_dpDate2->date(), m_dpTime2->time());
}

// Overwrites whatever the operator chose before. showEvent calls this on every showing.
void RereadRangeDialog::FormShow() {
    const TimeRange range = DefaultRereadRange(m_clock.now().date());
    m_dpDate1->setDate(range.start.date());
    m_dpTime1->setTime(range.start.time());
    m_dpDate2->setDate(range.end.date());
    m_dpTime2->setTime(range.end.time());
}

void RereadRangeDialog::btCloseClick() {
    reject();
}

void RereadRangeDialog::showEvent(QShowEvent* event) {
    // The pickers are filled before the base handler runs, so they hold the new values as soon as
    // the dialog appears.
    FormShow();
    QDialog::showEvent(event);
    // Centred on the screen, not on the window.
    if (QScreen* shown = screen()) {
        // The frame includes the window decorations, so the whole window is centred on the
        // screen's available area, which excludes task bars.
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace station::ops::ui
