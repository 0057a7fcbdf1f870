#pragma once

#include <QComboBox>

namespace station::usb::ui {

// A drop-down list that announces its drop-down before the list opens, so it can be filled anew.
class DropDownBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToDropDown();
};

}  // namespace station::usb::ui
