/*
 * Replays a page's recorded draw operations in their recorded order, handing each kind to a helper
 * that sets its own font, pen and brush. Each op sets this state itself because whatever one op
 * leaves on the painter carries into the next. The whole replay runs between save and restore, so
 * the caller's painter state, its scale included, comes back unchanged.
 */
#include "platform/print/page_painter.h"

#include "platform/forms/qt_text.h"
#include "platform/print/page_font.h"

namespace varnel::print {
namespace {

// The pen is not cosmetic, so its one-pixel width is in page pixels and scales with the painter:
// at a printer scale of 600/96 a line is 6.25 device pixels wide.
QPen penOf(const QColor& color) {
  QPen pen(color);
  pen.setWidthF(1.0);
  pen.setCosmetic(false);
  return pen;
}

void paintText(QPainter& painter, const DrawOp& op) {
  painter.setFont(op.font);
  painter.setPen(op.color);
  QFontMetricsF metrics = pageFontMetrics(op.font);
  // drawText puts the baseline at the given point, so adding the ascent makes p1 the text's
  // top-left corner.
  painter.drawText(QPointF(op.p1.x(), op.p1.y() + metrics.ascent()), forms::toQt(op.text));
}

void paintTextBox(QPainter& painter, const DrawOp& op) {
  QRectF box = op.rect().normalized();
  painter.save();
  // The clip cuts a line longer than its box at the box edge, and restore drops the clip again
  // before the next op.
  painter.setClipRect(box, Qt::IntersectClip);
  painter.setFont(op.font);
  painter.setPen(op.color);
  QRectF inner = box.adjusted(kTextBoxPadding, 0, -kTextBoxPadding, 0);
  painter.drawText(inner, op.alignment | Qt::TextSingleLine, forms::toQt(op.text));
  painter.restore();
}

void paintShape(QPainter& painter, const DrawOp& op) {
  painter.setPen(penOf(op.color));
  // An invalid fill colour means no brush, so only the outline is drawn.
  painter.setBrush(op.fill.isValid() ? QBrush(op.fill) : QBrush(Qt::NoBrush));
  QRectF bounds = op.rect().normalized();
  switch (op.kind) {
    case DrawKind::rectangle:
      painter.drawRect(bounds);
      break;
    case DrawKind::roundRect:
      painter.drawRoundedRect(bounds, 5, 5);
      break;
    case DrawKind::ellipse:
      painter.drawEllipse(bounds);
      break;
    default:
      break;
  }
}

}  // namespace

void paintPage(QPainter& painter, const Page& page) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const DrawOp& op : page.ops) {
    switch (op.kind) {
      case DrawKind::text:
        paintText(painter, op);
        break;
      case DrawKind::textBox:
        paintTextBox(painter, op);
        break;
      case DrawKind::line:
        painter.setPen(penOf(op.color));
        painter.drawLine(op.p1, op.p2);
        break;
      case DrawKind::rectangle:
      case DrawKind::roundRect:
      case DrawKind::ellipse:
        paintShape(painter, op);
        break;
    }
  }
  painter.restore();
}

}  // namespace varnel::print
