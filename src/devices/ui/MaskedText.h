#pragma once

#include <QString>

class QLineEdit;

namespace station::devices::ui {

// The text of an editor as a value to store: an editor with an input mask reports its literal
// characters (":" for "99:99") even when nothing was typed, and that means empty.
QString MaskedText(const QLineEdit& edit);

}  // namespace station::devices::ui
