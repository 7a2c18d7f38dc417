#pragma once
// The preview: a page document, the canvas that draws on it, and a scrolling
// view that shows one page at a time at a zoom in percent (100: one page pixel
// per screen pixel). Only the current page is painted. Pages are built before
// the view is shown; paper and orientation changes resize every page without
// laying anything out again. Page numbers are 1-based.

#include <QScrollArea>
#include <memory>

#include "platform/print/page_canvas.h"
#include "platform/print/page_document.h"
#include "platform/print/page_printing.h"

namespace varnel::print {

class PageView;

class PreviewWidget : public QScrollArea {
 public:
  explicit PreviewWidget(QWidget* parent);
  ~PreviewWidget() override;

  PageDocument& document() { return document_; }
  const PageDocument& document() const { return document_; }
  PageCanvas& canvas() { return canvas_; }

  // Back to one empty page.
  void clear();
  void newPage() { document_.newPage(); }
  // Drawing in between is shown once it ends.
  void beginUpdate() { ++updating_; }
  void endUpdate();

  // The margins every page keeps, in millimetres (the grid printer's bounds).
  double marginMm() const { return marginMm_; }
  void setMargins(double mm) { marginMm_ = mm; }

  Orientation orientation() const { return document_.orientation(); }
  void setOrientation(Orientation orientation);
  const PaperSize& paper() const { return document_.paper(); }
  void setPaper(const PaperSize& paper);

  int pageCount() const { return document_.pageCount(); }
  int currentPage() const { return currentPage_; }
  // Held between 1 and the page count.
  void setCurrentPage(int page);
  void firstPage() { setCurrentPage(1); }
  void previousPage() { setCurrentPage(currentPage_ - 1); }
  void nextPage() { setCurrentPage(currentPage_ + 1); }
  void lastPage() { setCurrentPage(pageCount()); }

  int zoom() const { return zoom_; }
  void setZoom(int percent);
  static constexpr int zoomStep = 10;

  // Prints pages from..to (held to the document); false when it cannot start.
  bool print(const PrintTarget& target, int from, int to) const;

 private:
  void refresh();

  PageDocument document_;
  PageCanvas canvas_{document_};
  PageView* view_;         // owned by the scroll area
  int currentPage_ = 1;    // 1..pageCount
  int zoom_ = 100;         // percent
  double marginMm_ = 0;
  int updating_ = 0;       // nesting of beginUpdate
};

}  // namespace varnel::print
