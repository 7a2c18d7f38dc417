/*
 * Sizes labels and edits to the text they show, measured with the font's metrics. It then slides
 * the neighbouring control by the same amount, so the gaps in the layout stay as they were. Labels
 * grow or shrink leftwards and keep their right edge. Edits grow rightwards, capped so that the
 * next control still fits inside its parent.
 */
#include "client/forms/figure_controls.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

#include "platform/forms/qt_text.h"

namespace varnel {
namespace {

int textWidth(const QFont& font, const QString& text) {
  // The width is rounded up so that a fractional advance never clips the last glyph.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace

int editWidthToShow(const QLineEdit& edit, const std::string& big5Text) {
  // The edit's frame as its style draws it (QLineEdit's own style option).
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  // frame is the width the style takes outside the text area, measured on the edit's current rect.
  const int frame = option.rect.width() - contents.width();
  const QMargins margins = edit.textMargins();
  // QLineEdit keeps 2 pixels free on either side of its text, and the cursor
  // after the last character takes 1.
  return textWidth(edit.font(), forms::toQt(big5Text)) + 1 + 2 * 2 + margins.left() + margins.right() + frame;
}

void showFigure(forms::Label& figure, forms::Label* caption, const std::string& big5Text) {
  figure.setCaption(big5Text);
  const QMargins margins = figure.contentsMargins();
  const int needed = textWidth(figure.font(), figure.text()) + margins.left() + margins.right() + 2 * figure.margin();
  const int width = std::max(figure.minimumWidth(), needed);
  // A positive shift moves the left edge right. For example, a 100-pixel label that needs 80 moves
  // 20 right with the same right edge, and its caption moves 20 as well.
  const int shift = figure.width() - width;
  if (shift == 0) return;
  figure.setGeometry(figure.x() + shift, figure.y(), width, figure.height());
  if (caption) caption->move(caption->x() + shift, caption->y());
}

void fitEditToFigure(forms::Edit& edit, QWidget* next) {
  int width = std::max(edit.minimumWidth(), editWidthToShow(edit, edit.text()));
  if (next && next->parentWidget()) {
    const int gap = next->x() - (edit.x() + edit.width());
    // widest is the room that lets next, moved by the same growth, keep its gap and still end at
    // the parent's right edge. For example, with a parent 400 wide, next 100 wide, a gap of 8 and
    // the edit at x 50, widest is 242.
    const int widest = next->parentWidget()->width() - next->width() - gap - edit.x();
    // The cap never goes below minimumWidth, even when that pushes next past the parent's edge.
    width = std::min(width, std::max(edit.minimumWidth(), widest));
  }
  const int shift = width - edit.width();
  if (shift == 0) return;
  edit.resize(width, edit.height());
  if (next) next->move(next->x() + shift, next->y());
}

}  // namespace varnel
