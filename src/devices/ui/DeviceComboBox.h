#pragma once

#include "devices/DeviceCombo.h"

class QComboBox;

namespace station::devices::ui {

// Replaces the items of `combo` by `choices` (the ID as item data, none for "[全部]") and selects
// the first.
void FillDeviceComboBox(QComboBox& combo, const QList<DeviceChoice>& choices);

}  // namespace station::devices::ui
