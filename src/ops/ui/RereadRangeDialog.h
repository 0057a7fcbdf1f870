#pragma once

#include <QDateTime>
#include <QDialog>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace station {
class Clock;
}

namespace station::ops::ui {

// TfmAllList: the time range a terminal is asked to offer again. Created once and reused; every
// showing proposes a calendar month back to the end of today, by the station's clock.
class RereadRangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit RereadRangeDialog(const Clock& clock, QWidget* parent = nullptr);

    // The date of dpDate1 with the time of dpTime1; likewise for the end.
    QDateTime rangeStart() const;
    QDateTime rangeEnd() const;

    void FormShow();
    void btCloseClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Clock& m_clock;
    QGroupBox* m_groupBox1;
    QLabel* m_lbBeginDate;
    QDateEdit* m_dpDate1;
    QTimeEdit* m_dpTime1;
    QLabel* m_lbEndDate;
    QDateEdit* m_dpDate2;
    QTimeEdit* m_dpTime2;
    QCheckBox* m_cbIncludeScope;
    QCheckBox* m_cbIncludeTime;
    QPushButton* m_btOk;
    QPushButton* m_btClose;
};

}  // namespace station::ops::ui
