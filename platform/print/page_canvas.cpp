/*
 * Turns each drawing call into one DrawOp that carries the canvas's current font and colours, and
 * appends it to the document's drawing page. Because the state is copied into each op, later
 * changes never alter recorded operations. The font is stored as a page font, so textWidth and
 * textHeight measure with the same font the ops record.
 */
#include "platform/print/page_canvas.h"

#include "platform/print/page_font.h"

namespace varnel::print {

PageCanvas::PageCanvas(PageDocument& document) : document_(document), font_(pageFont(QFont())) {}

void PageCanvas::setFont(const QFont& font) { font_ = pageFont(font); }

void PageCanvas::record(DrawOp op) { document_.drawingPage().ops.push_back(std::move(op)); }

void PageCanvas::textOut(double x, double y, const std::string& big5Text) {
  DrawOp op;
  op.kind = DrawKind::text;
  op.p1 = QPointF(x, y);
  op.text = big5Text;
  op.font = font_;
  op.color = fontColor_;
  record(std::move(op));
}

void PageCanvas::textBox(const QRectF& box, const std::string& big5Text, Qt::Alignment alignment) {
  DrawOp op;
  op.kind = DrawKind::textBox;
  // The box is stored as its two corners, and DrawOp::rect() rebuilds it from them.
  op.p1 = box.topLeft();
  op.p2 = box.bottomRight();
  op.text = big5Text;
  op.font = font_;
  op.color = fontColor_;
  op.alignment = static_cast<int>(alignment);
  record(std::move(op));
}

void PageCanvas::line(double x1, double y1, double x2, double y2) {
  DrawOp op;
  op.kind = DrawKind::line;
  op.p1 = QPointF(x1, y1);
  op.p2 = QPointF(x2, y2);
  op.color = penColor_;
  record(std::move(op));
}

void PageCanvas::rectangle(const QRectF& bounds) {
  DrawOp op;
  op.kind = DrawKind::rectangle;
  op.p1 = bounds.topLeft();
  op.p2 = bounds.bottomRight();
  op.color = penColor_;
  op.fill = brushColor_;
  record(std::move(op));
}

void PageCanvas::roundRect(const QRectF& bounds) {
  rectangle(bounds);
  // This relies on rectangle having just appended to the same drawing page. Its op is retagged and
  // keeps the outline and fill colours.
  document_.drawingPage().ops.back().kind = DrawKind::roundRect;
}

void PageCanvas::ellipse(const QRectF& bounds) {
  rectangle(bounds);
  document_.drawingPage().ops.back().kind = DrawKind::ellipse;
}

double PageCanvas::textWidth(const std::string& big5Text) const { return pageTextWidth(font_, big5Text); }

double PageCanvas::textHeight() const {
  QFontMetricsF metrics = pageFontMetrics(font_);
  return metrics.ascent() + metrics.descent();
}

}  // namespace varnel::print
