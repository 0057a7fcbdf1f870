/*
 * Builds the search bar that both record pages share: a device drop-down, a plate edit, two date
 * and time picker pairs, the shift arrows and a search button, laid out in one row with captions.
 * Object names and skin elements come from RangeBarNames, so each page can use its own. The bar
 * only forwards signals. Return in the plate edit and the search button both emit searchClicked,
 * arrow clicks come out again as arrowClicked, and the box's drop-down comes out as
 * deviceDropDown. The accessors read the pickers back, either as raw parts in range or combined
 * through db::WallClock in start and end.
 */
#include "reports/ui/RecordRangeBar.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "common/ui/Skin.h"
#include "db/SqlDateTime.h"
#include "devices/DeviceCombo.h"
#include "reports/ui/DeviceDropDown.h"
#include "reports/ui/ShiftArrows.h"

namespace station::reports::ui {

namespace {
constexpr int kDeviceWidth = 130;
constexpr int kPlateWidth = 90;
constexpr int kPlateLength = 16;

// Right-aligned so each caption sits against the widget it names.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
}  // namespace

const QString RecordRangeBar::kDateFormat = QStringLiteral("yyyy'年'M'月 'd'日'");
const QString RecordRangeBar::kTimeFormat = QStringLiteral("HH:mm:ss");

RecordRangeBar::RecordRangeBar(const RangeBarNames& names, QWidget* parent) : QWidget(parent) {
    m_device = new DeviceDropDown(this);
    m_device->setObjectName(names.device);
    m_device->setMinimumWidth(kDeviceWidth);
    station::ui::SetSkinElement(m_device, QStringLiteral("combobox"));
    connect(m_device, &DeviceDropDown::aboutToDropDown, this, &RecordRangeBar::deviceDropDown);

    m_plate = new QLineEdit(this);
    m_plate->setObjectName(names.plate);
    m_plate->setMaxLength(kPlateLength);
    m_plate->setFixedWidth(kPlateWidth);
    station::ui::SetSkinElement(m_plate, names.plateElement);
    connect(m_plate, &QLineEdit::returnPressed, this, &RecordRangeBar::searchClicked);

    // Read once, so both date pickers show the day the bar was built until setRange or the user
    // changes them.
    const QDate today = QDate::currentDate();
    const auto makeDate = [this, today](const QString& name) {
        auto* picker = new QDateEdit(today, this);
        picker->setObjectName(name);
        picker->setDisplayFormat(kDateFormat);
        picker->setCalendarPopup(true);
        picker->setTimeSpec(Qt::UTC);  // wall-clock values: no local gaps to step over
        return picker;
    };
    const auto makeTime = [this](const QString& name, QTime value) {
        auto* picker = new QTimeEdit(value, this);
        picker->setObjectName(name);
        picker->setDisplayFormat(kTimeFormat);
        picker->setTimeSpec(Qt::UTC);
        return picker;
    };
    m_date1 = makeDate(names.date1);
    m_time1 = makeTime(names.time1, QTime(0, 0, 0));
    m_date2 = makeDate(names.date2);
    m_time2 = makeTime(names.time2, QTime(23, 59, 59));

    m_arrows = new ShiftArrows(this);
    m_arrows->setObjectName(names.arrows);
    connect(m_arrows, &ShiftArrows::clicked, this, &RecordRangeBar::arrowClicked);

    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_search->setObjectName(names.search);
    station::ui::SetSkinElement(m_search, names.searchElement);
    connect(m_search, &QPushButton::clicked, this, &RecordRangeBar::searchClicked);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(Caption(QStringLiteral("设备"), this));
    layout->addWidget(m_device);
    layout->addWidget(Caption(QStringLiteral("车号"), this));
    layout->addWidget(m_plate);
    layout->addWidget(Caption(QStringLiteral("时间"), this));
    layout->addWidget(m_date1);
    layout->addWidget(m_time1);
    layout->addWidget(Caption(QStringLiteral("至"), this));
    layout->addWidget(m_date2);
    layout->addWidget(m_time2);
    layout->addWidget(m_arrows);
    layout->addWidget(m_search);
    layout->addStretch(1);
}

// range and setRange carry the four picker values unchanged, so a page can read, change and write
// back the whole range as one ShiftRange.
ShiftRange RecordRangeBar::range() const {
    return ShiftRange{m_date1->date(), m_time1->time(), m_date2->date(), m_time2->time()};
}

void RecordRangeBar::setRange(const ShiftRange& range) {
    m_date1->setDate(range.date1);
    m_time1->setTime(range.time1);
    m_date2->setDate(range.date2);
    m_time2->setTime(range.time2);
}

QDateTime RecordRangeBar::start() const {
    return db::WallClock(m_date1->date(), m_time1->time());
}

QDateTime RecordRangeBar::end() const {
    return db::WallClock(m_date2->date(), m_time2->time());
}

QString RecordRangeBar::plateText() const {
    return m_plate->text();
}

QString RecordRangeBar::deviceText() const {
    return m_device->currentText();
}

// The all-devices entry returns none before any lookup, so its item data is never read.
std::optional<qint64> RecordRangeBar::selectedDeviceId() const {
    const QString text = m_device->currentText();
    if (text == devices::kAllDevices) {
        return std::nullopt;
    }
    // A typed text keeps the old current index; only an entry of exactly that text counts.
    int index = m_device->currentIndex();
    // For example, with entry 2 "A1" current, typing "B7" leaves index 2 but the text "B7". The
    // index is dropped and findText looks for an entry that is exactly "B7", giving -1 when there
    // is none.
    if (index < 0 || m_device->itemText(index) != text) {
        index = m_device->findText(text, Qt::MatchExactly);
    }
    // A failed lookup yields none, and so does an entry that carries no item data.
    const QVariant id = index >= 0 ? m_device->itemData(index) : QVariant();
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

}  // namespace station::reports::ui
