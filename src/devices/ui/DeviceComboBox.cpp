#include "devices/ui/DeviceComboBox.h"

#include <QComboBox>

namespace station::devices::ui {

void DeviceComboBox::clear() {
    m_combo.clear();
}

void DeviceComboBox::addItem(const QString& text, const QVariant& value) {
    m_combo.addItem(text, value);
}

void DeviceComboBox::setCurrentIndex(int index) {
    m_combo.setCurrentIndex(index);
}

}  // namespace station::devices::ui
