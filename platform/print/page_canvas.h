#pragma once
// The pen, brush and font that draw onto a PageDocument, as the old canvas
// did: each call records one operation on the document's drawing page with
// the state as it stands. Coordinates are page pixels from the paper corner.
// The canvas borrows its document, which must outlive it.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <string>

#include "platform/print/page_document.h"

namespace varnel::print {

class PageCanvas {
 public:
  explicit PageCanvas(PageDocument& document);

  void setFont(const QFont& font);  // made a page font (pixel-sized, unhinted)
  const QFont& font() const { return font_; }
  void setFontColor(const QColor& color) { fontColor_ = color; }
  const QColor& fontColor() const { return fontColor_; }
  void setPenColor(const QColor& color) { penColor_ = color; }
  const QColor& penColor() const { return penColor_; }
  // An invalid colour: shapes are not filled.
  void setBrushColor(const QColor& color) { brushColor_ = color; }
  const QColor& brushColor() const { return brushColor_; }

  // Text with its top-left corner at (x, y).
  void textOut(double x, double y, const std::string& big5Text);
  // Text inside the box, clipped to it.
  void textBox(const QRectF& box, const std::string& big5Text, Qt::Alignment alignment);
  void line(double x1, double y1, double x2, double y2);
  void rectangle(const QRectF& bounds);
  void roundRect(const QRectF& bounds);
  void ellipse(const QRectF& bounds);

  double textWidth(const std::string& big5Text) const;
  double textHeight() const;  // ascent + descent of the font

 private:
  void record(DrawOp op);

  PageDocument& document_;
  QFont font_;
  QColor fontColor_ = Qt::black;
  QColor penColor_ = Qt::black;
  QColor brushColor_;  // none
};

}  // namespace varnel::print
