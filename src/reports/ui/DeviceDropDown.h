#pragma once

#include <QComboBox>

namespace station::reports::ui {

// An editable device box that announces its drop-down before the list opens, so the list can
// be filled anew from Config (cbbMachineDropDown). Terminal names often differ only in their
// middle: the list opens as wide as its widest name, and the closed box shows the start of the
// name (cut at the right while the box is not being typed in), the whole name as its tool tip.
class DeviceDropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DeviceDropDown(QWidget* parent = nullptr);

    void showPopup() override;

    // The text the closed box shows: the current text, cut at the right with "…" when it does
    // not fit and the box is not being typed in.
    QString shownText() const;

signals:
    // Emitted before the list opens; a receiver may refill the box.
    void aboutToDropDown();
};

}  // namespace station::reports::ui
