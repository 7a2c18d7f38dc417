#pragma once
// The old library's Align property: a control glued to the top, bottom, left or
// right edge of its container, or filling what is left. Containers (Form,
// Panel) re-arrange their aligned children on every resize: top and bottom
// ones first, in creation order, then left and right ones, then the client one.

#include <QWidget>

namespace varnel::forms {

enum class Align { none, top, bottom, left, right, client };

void setAlign(QWidget* control, Align align);
Align alignOf(const QWidget* control);
void arrangeAlignedChildren(QWidget* container);

}  // namespace varnel::forms
