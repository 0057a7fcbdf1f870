#pragma once

#include <QDateTime>
#include <QWidget>
#include <optional>

#include "reports/ShiftStepper.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace station::reports::ui {

class DeviceDropDown;
class ShiftArrows;

// The object names and skin elements of one page's range bar.
struct RangeBarNames {
    QString device;         // cbbMachine
    QString plate;          // edtSearch
    QString date1;          // dpDate1
    QString time1;          // dpTime1
    QString date2;          // dpDate2
    QString time2;          // dpTime2
    QString arrows;         // UpDown2
    QString search;         // btnSearch
    QString plateElement;   // "edit"
    QString searchElement;  // "detail.btn.search"
};

// What both record pages search by: the device box, the plate edit, the start and end pickers
// (today 00:00:00 to 23:59:59 at first), the shift arrows and the search button. Only reads and
// writes its widgets; the page decides what a search or an arrow does.
class RecordRangeBar : public QWidget {
    Q_OBJECT
public:
    static const QString kDateFormat;  // "yyyy'年'M'月 'd'日'"
    static const QString kTimeFormat;  // "HH:mm:ss"

    explicit RecordRangeBar(const RangeBarNames& names, QWidget* parent = nullptr);

    DeviceDropDown* deviceBox() const { return m_device; }
    QLineEdit* plateEdit() const { return m_plate; }
    QDateEdit* date1() const { return m_date1; }
    QTimeEdit* time1() const { return m_time1; }
    QDateEdit* date2() const { return m_date2; }
    QTimeEdit* time2() const { return m_time2; }
    ShiftArrows* arrows() const { return m_arrows; }
    QPushButton* searchButton() const { return m_search; }

    ShiftRange range() const;
    void setRange(const ShiftRange& range);
    // The pickers' date and time as wall-clock values (db::WallClock), whatever the zone.
    QDateTime start() const;
    QDateTime end() const;
    QString plateText() const;
    QString deviceText() const;
    // The Config ID carried by the chosen entry. None for "[全部]" and for typed text that is
    // no entry of the box; the page tells the two apart.
    std::optional<qint64> selectedDeviceId() const;

signals:
    void searchClicked();
    void arrowClicked(station::reports::ShiftArrow arrow);
    void deviceDropDown();

private:
    DeviceDropDown* m_device = nullptr;
    QLineEdit* m_plate = nullptr;
    QDateEdit* m_date1 = nullptr;
    QTimeEdit* m_time1 = nullptr;
    QDateEdit* m_date2 = nullptr;
    QTimeEdit* m_time2 = nullptr;
    ShiftArrows* m_arrows = nullptr;
    QPushButton* m_search = nullptr;
};

}  // namespace station::reports::ui
