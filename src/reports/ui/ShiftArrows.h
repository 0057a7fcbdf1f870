#pragma once

#include <QWidget>

#include "reports/ShiftStepper.h"

class QToolButton;

namespace station::reports::ui {

// The up-down arrows beside the range pickers (UpDown1, UpDown2): two small buttons, up above
// down, that step the range shift by shift.
class ShiftArrows : public QWidget {
    Q_OBJECT
public:
    explicit ShiftArrows(QWidget* parent = nullptr);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void clicked(station::reports::ShiftArrow arrow);

private:
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};

}  // namespace station::reports::ui
