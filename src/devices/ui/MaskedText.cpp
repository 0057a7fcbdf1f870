/*
 * Returns the editor's text, except that masked text holding no letter or digit comes back empty;
 * unmasked text passes through unchanged.
 */
#include "devices/ui/MaskedText.h"

#include <QLineEdit>
#include <algorithm>

namespace station::devices::ui {

QString MaskedText(const QLineEdit& edit) {
    const QString text = edit.text();
    if (edit.inputMask().isEmpty()) {
        return text;
    }
    const bool typed =
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    return typed ? text : QString();
}

}  // namespace station::devices::ui
