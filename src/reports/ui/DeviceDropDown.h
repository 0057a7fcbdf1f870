#pragma once

#include <QComboBox>

namespace station::reports::ui {

// An editable device box that announces its drop-down before the list opens, so the list can
// be filled anew from Config (cbbMachineDropDown).
class DeviceDropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DeviceDropDown(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    // Emitted before the list opens; a receiver may refill the box.
    void aboutToDropDown();
};

}  // namespace station::reports::ui
