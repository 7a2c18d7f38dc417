#pragma once
// Labels and edits that show a figure (a total, a typed quantity) show it
// whole. A figure cut at its left edge reads as another, smaller number
// ("-2,147,483,648" as "47,483,648"), where a cut name still reads as a cut
// name. Such a control keeps the width its form gave it, its minimum width,
// while the figure fits, and widens when it does not:
// - a right-aligned label (a total) keeps its right edge and widens to the
//   left; its caption ("總數:") moves along, keeping its distance;
// - an edit keeps its left edge and widens to the right; the control after it
//   (a hint) moves along, and the edit stops widening where that control
//   would leave the form.
// Either shrinks back to its minimum width when the figure fits again.

#include <string>

#include "platform/forms/controls.h"

class QLineEdit;
class QWidget;

namespace varnel {

// The width a line edit needs to show the text whole, with the cursor after
// it: the text in the edit's font, the edit's text margins and frame.
int editWidthToShow(const QLineEdit& edit, const std::string& big5Text);

// Sets the label's caption and fits the label to it as above.
// REQUIRES: the label is right-aligned and its minimum width set.
void showFigure(forms::Label& figure, forms::Label* caption, const std::string& big5Text);

// Fits the edit to its text as above; next may be null.
// REQUIRES: the edit's minimum width is set.
void fitEditToFigure(forms::Edit& edit, QWidget* next);

}  // namespace varnel
