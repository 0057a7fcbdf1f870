#pragma once

#include "devices/DeviceCombo.h"

class QComboBox;

namespace station::devices::ui {

// Lets FillDeviceCombo fill a drop-down list widget. The combo box outlives the adapter.
class DeviceComboBox final : public ComboTarget {
public:
    explicit DeviceComboBox(QComboBox& combo) : m_combo(combo) {}

    void clear() override;
    void addItem(const QString& text, const QVariant& value) override;
    void setCurrentIndex(int index) override;

private:
    QComboBox& m_combo;
};

}  // namespace station::devices::ui
