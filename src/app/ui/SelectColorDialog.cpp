/*
 * Builds a fixed-size grid of nine skinned radio swatches, three per row. Each swatch emits
 * colourChosen with its own number when clicked.
 */
#include "app/ui/SelectColorDialog.h"

#include <QGridLayout>
#include <QRadioButton>

#include "common/ui/Skin.h"

namespace station::ui {

SelectColorDialog::SelectColorDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfmSelectColor"));
    setWindowTitle(QStringLiteral("选择颜色"));
    SetSkinElement(this, QStringLiteral("changeskin"));
    auto* layout = new QGridLayout(this);
    for (int n = 1; n <= kColourCount; ++n) {
        auto* swatch = new QRadioButton(this);
        swatch->setObjectName(QStringLiteral("RadioButton%1").arg(n));
        // Both %1 take n, so n = 2 gives "radio.skin.22".
        SetSkinElement(swatch, QStringLiteral("radio.skin.%1%1").arg(n));
        swatch->setMinimumSize(36, 24);
        connect(swatch, &QRadioButton::clicked, this, [this, n] { emit colourChosen(n); });
        // n = 5 goes to row 4 / 3 = 1, column 4 % 3 = 1, the middle cell.
        layout->addWidget(swatch, (n - 1) / 3, (n - 1) % 3);
    }
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace station::ui
