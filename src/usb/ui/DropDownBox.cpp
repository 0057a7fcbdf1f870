/*
 * Emits aboutToDropDown before the list opens, so whatever is connected can refill the items
 * first.
 */
#include "usb/ui/DropDownBox.h"

namespace station::usb::ui {

void DropDownBox::showPopup() {
    emit aboutToDropDown();
    QComboBox::showPopup();
}

}  // namespace station::usb::ui
