/*
 * Makes fonts pixel-sized and unhinted, and measures them on a 1 x 1 image set to 96 dots per
 * inch. Text widths therefore follow page pixels rather than the screen's resolution.
 */
#include "platform/print/page_font.h"

#include <QImage>
#include <algorithm>
#include <cmath>

#include "platform/forms/qt_text.h"
#include "platform/print/paper.h"

namespace varnel::print {
namespace {

// The 96-dpi device text is measured on.
const QImage& measuringDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32);
    // Dots per inch divided by millimetres per inch, times 1000, gives dots per metre.
    const int dotsPerMeter = static_cast<int>(std::lround(pixelsPerInch / mmPerInch * 1000.0));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
  }();
  return device;
}

}  // namespace

QFont pageFont(const QFont& font) {
  QFont f = font;
  if (f.pixelSize() <= 0) {
    // A font with neither size set falls back to 9 points.
    double points = f.pointSizeF() > 0 ? f.pointSizeF() : 9.0;
    f.setPixelSize(static_cast<int>(std::lround(pointsToPixels(points))));
  }
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QFont pageFontOfPoints(const QFont& base, double points) {
  QFont f = base;
  f.setPixelSize(static_cast<int>(std::lround(pointsToPixels(points))));
  return pageFont(f);
}

QFontMetricsF pageFontMetrics(const QFont& font) {
  return QFontMetricsF(pageFont(font), &measuringDevice());
}

double pageTextWidth(const QFont& font, const std::string& big5Text) {
  return pageFontMetrics(font).horizontalAdvance(forms::toQt(big5Text));
}

std::string pageTextFitted(const QFont& font, const std::string& big5Text, double width) {
  const QFontMetricsF metrics = pageFontMetrics(font);
  const QString text = forms::toQt(big5Text);
  if (metrics.horizontalAdvance(text) <= width) return big5Text;
  // The text is elided at its right to fit the width, and a negative width counts as zero.
  return forms::fromQt(metrics.elidedText(text, Qt::ElideRight, std::max(width, 0.0)));
}

}  // namespace varnel::print
