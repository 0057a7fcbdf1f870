#include "reports/ui/DeviceDropDown.h"

namespace station::reports::ui {

DeviceDropDown::DeviceDropDown(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void DeviceDropDown::showPopup() {
    emit aboutToDropDown();
    QComboBox::showPopup();
}

}  // namespace station::reports::ui
