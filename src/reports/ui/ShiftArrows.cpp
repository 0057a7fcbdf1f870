/*
 * Builds a fixed-size pair of 18x13 tool buttons, up stacked over down, and turns their clicks
 * into one clicked signal carrying ShiftArrow::Up or ShiftArrow::Down, so users of the widget
 * connect to a single signal.
 */
#include "reports/ui/ShiftArrows.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace station::reports::ui {

namespace {
constexpr int kArrowWidth = 18;
constexpr int kArrowHeight = 13;
}  // namespace

ShiftArrows::ShiftArrows(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto makeArrow = [this, layout](const QString& name, Qt::ArrowType type) {
        auto* arrow = new QToolButton(this);
        arrow->setObjectName(name);
        arrow->setArrowType(type);
        arrow->setAutoRaise(true);
        // With no focus, clicking an arrow leaves keyboard focus where it was, for example in a
        // picker.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setFixedSize(kArrowWidth, kArrowHeight);
        layout->addWidget(arrow);
        return arrow;
    };
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_up = makeArrow(QStringLiteral("up"), Qt::UpArrow);
    m_down = makeArrow(QStringLiteral("down"), Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { emit clicked(ShiftArrow::Up); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit clicked(ShiftArrow::Down); });
}

}  // namespace station::reports::ui
