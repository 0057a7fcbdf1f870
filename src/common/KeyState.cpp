/*
 * Reads Ctrl from the GUI application's current keyboard modifiers.
 */
#include "common/KeyState.h"

#include <QGuiApplication>

namespace station {

bool GuiKeyState::ctrlHeld() const {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace station
