/*
 * A scroll area holds a PageView sized to one page at the zoom. Each setter changes the document,
 * the page or the zoom, then calls refresh, which resizes the view and schedules a repaint unless
 * a beginUpdate is still open. The view reads the zoom, the document and the current page back
 * from the preview each time it paints.
 */
#include "platform/print/preview_widget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/print/page_painter.h"

namespace varnel::print {

// Paints the preview's current page on white paper.
class PageView : public QWidget {
 public:
  explicit PageView(PreviewWidget* preview) : QWidget(nullptr), preview_(preview) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // At 150%, an A4 page about 794 px wide is painted about 1191 screen pixels wide.
    painter.scale(preview_->zoom() / 100.0, preview_->zoom() / 100.0);
    paintPage(painter, preview_->document().page(preview_->currentPage() - 1));
  }

 private:
  PreviewWidget* preview_;
};

// view_ starts with no parent; setWidget gives it to the scroll area, which owns it from then on.
PreviewWidget::PreviewWidget(QWidget* parent) : QScrollArea(parent), view_(new PageView(this)) {
  setBackgroundRole(QPalette::Dark);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setWidget(view_);
  refresh();
}

PreviewWidget::~PreviewWidget() = default;

void PreviewWidget::clear() {
  document_.clear();
  currentPage_ = 1;
  refresh();
}

void PreviewWidget::endUpdate() {
  // Extra endUpdate calls leave the count at 0, so refresh only does its work once the outermost
  // update has ended.
  if (updating_ > 0) --updating_;
  refresh();
}

void PreviewWidget::setOrientation(Orientation orientation) {
  document_.setOrientation(orientation);
  refresh();
}

void PreviewWidget::setPaper(const PaperSize& paper) {
  document_.setPaper(paper);
  refresh();
}

void PreviewWidget::setCurrentPage(int page) {
  // For example, nextPage on page 5 of 5 stays at 5.
  currentPage_ = std::clamp(page, 1, pageCount());
  refresh();
}

void PreviewWidget::setZoom(int percent) {
  // A zoom below 1 percent is raised to 1, so the scale never reaches zero or goes negative.
  zoom_ = std::max(percent, 1);
  refresh();
}

bool PreviewWidget::print(const PrintTarget& target, int from, int to) const {
  return printDocument(document_, target, from, to);
}

void PreviewWidget::refresh() {
  // While an update is open nothing is resized or repainted; endUpdate calls refresh again when it
  // closes.
  if (updating_ > 0) return;
  const double scale = zoom_ / 100.0;
  view_->resize(static_cast<int>(std::lround(document_.pageWidth() * scale)),
                static_cast<int>(std::lround(document_.pageHeight() * scale)));
  view_->update();
}

}  // namespace varnel::print
