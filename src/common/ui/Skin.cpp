/*
 * Tags widgets with skin properties that the package style sheet selects on, and finds sub-item
 * labels by their property through a search of all a window's descendant labels.
 */
#include "common/ui/Skin.h"

#include <QLabel>
#include <QStyle>

namespace station::ui {

namespace {
const char* const kElementProperty = "skin";
const char* const kSubItemProperty = "skinItem";
}  // namespace

void SetSkinElement(QWidget* widget, const QString& element) {
    widget->setProperty(kElementProperty, element);
    // A property selector is only evaluated again after a re-polish.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QLabel* AddSubItem(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // FindSubItem matches on this property, not on the object name.
    label->setProperty(kSubItemProperty, name);
    return label;
}

QLabel* FindSubItem(QWidget* window, const QString& name) {
    // When several labels share the name, the first in findChildren order is returned.
    const auto labels = window->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->property(kSubItemProperty).toString() == name) {
            return label;
        }
    }
    return nullptr;
}

void SetSubItemVisible(QWidget* window, const QString& name, bool visible) {
    if (QLabel* label = FindSubItem(window, name)) {
        label->setVisible(visible);
    }
}

}  // namespace station::ui
