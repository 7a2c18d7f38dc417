#pragma once
// A document of pages, each a list of recorded drawing operations. Positions
// are page pixels (1/96 inch) from the top-left corner of the paper, so a page
// means the same on screen, in a PDF and on paper; the preview, the printer and
// tests all read the same records. All pages share one paper and orientation:
// changing either resizes every page and lays nothing out again.
// Drawing goes to the last page; newPage() starts a further one.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <string>
#include <vector>

#include "platform/print/paper.h"

namespace varnel::print {

enum class DrawKind {
  text,       // text with its top-left corner at p1
  textBox,    // text inside rect() less kTextBoxPadding, clipped to rect(), placed by alignment
  line,       // from p1 to p2
  rectangle,  // outline in color, filled with fill when that is valid
  roundRect,  // as rectangle, 10 x 10 corners
  ellipse,    // inside rect()
};

// A text box keeps its text this far inside its left and right edges: half
// the six pixels a grid cell on screen keeps off its edges, so a column that
// shows a text whole prints it whole, and a left-aligned text stands as far
// off its border as a right-aligned figure off its own.
inline constexpr double kTextBoxPadding = 3.0;

struct DrawOp {
  DrawKind kind = DrawKind::text;
  QPointF p1, p2;
  std::string text;   // Big5
  QFont font;         // text and textBox: pixel-sized
  QColor color;       // text: the font's colour; lines and outlines: the pen's
  QColor fill;        // rectangle, roundRect, ellipse: invalid for none
  int alignment = 0;  // textBox: Qt::Alignment flags

  QRectF rect() const { return QRectF(p1, p2); }
};

struct Page {
  std::vector<DrawOp> ops;
};

enum class Orientation { portrait, landscape };

class PageDocument {
 public:
  PageDocument() { clear(); }

  // Back to one empty page; paper and orientation stay.
  void clear() { pages_.assign(1, Page{}); }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  const Page& page(int index) const { return pages_.at(index); }
  // The page drawing goes to.
  Page& drawingPage() { return pages_.back(); }
  int drawingPageIndex() const { return pageCount() - 1; }
  void newPage() { pages_.emplace_back(); }

  const PaperSize& paper() const { return paper_; }
  void setPaper(const PaperSize& paper) { paper_ = paper; }
  Orientation orientation() const { return orientation_; }
  void setOrientation(Orientation orientation) { orientation_ = orientation; }

  // The page in its current orientation.
  double widthMm() const { return orientation_ == Orientation::portrait ? paper_.widthMm : paper_.heightMm; }
  double heightMm() const { return orientation_ == Orientation::portrait ? paper_.heightMm : paper_.widthMm; }
  double pageWidth() const { return mmToPixels(widthMm()); }
  double pageHeight() const { return mmToPixels(heightMm()); }

 private:
  std::vector<Page> pages_;  // never empty
  PaperSize paper_ = a4Paper();
  Orientation orientation_ = Orientation::portrait;
};

}  // namespace varnel::print
