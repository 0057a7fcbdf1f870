#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace station::ui {

// Skin elements and sub-items. A control's element is its dynamic property "skin", which the
// package's style sheet selects on; a sub-item is a child QLabel whose property "skinItem" (and
// object name) is the sub-item's name.
void SetSkinElement(QWidget* widget, const QString& element);

// Creates a sub-item label under `parent`.
QLabel* AddSubItem(QWidget* parent, const QString& name);
// The sub-item of that name anywhere below `window`, or nullptr.
QLabel* FindSubItem(QWidget* window, const QString& name);

// Does nothing when the sub-item does not exist.
void SetSubItemVisible(QWidget* window, const QString& name, bool visible);

}  // namespace station::ui
