/*
 * Rebuilds the combo from the choices in order, storing an empty QVariant as data when a choice
 * has no number, then selects row 0.
 */
#include "devices/ui/DeviceComboBox.h"

#include <QComboBox>

namespace station::devices::ui {

void FillDeviceComboBox(QComboBox& combo, const QList<DeviceChoice>& choices) {
    combo.clear();
    for (const DeviceChoice& choice : choices) {
        combo.addItem(choice.name, choice.number ? QVariant(*choice.number) : QVariant());
    }
    combo.setCurrentIndex(0);
}

}  // namespace station::devices::ui
