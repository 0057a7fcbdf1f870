#pragma once

namespace station {

// Whether the operator holds Ctrl right now; some commands change their target with it.
class KeyState {
public:
    virtual ~KeyState() = default;
    virtual bool ctrlHeld() const = 0;
};

// Reads the keyboard through the running GUI application.
class GuiKeyState final : public KeyState {
public:
    bool ctrlHeld() const override;
};

}  // namespace station
