#pragma once
// Fonts on pages. Text is measured on a 96-dpi device with hinting off, and
// every font is sized in page pixels, so that the widths measured while pages
// are built hold on screen, in a PDF and on paper alike (hinting would snap
// glyphs to each device's own pixel grid).

#include <QFont>
#include <QFontMetricsF>
#include <string>

namespace varnel::print {

// The font as pages use it: pixel-sized (a point size becomes pixels at 96
// dpi) and unhinted.
QFont pageFont(const QFont& font);
// A font of the given families' first entry with the CJK fallback behind it,
// at a point size: "新細明體" 18 pt is 24 px of WenQuanYi Micro Hei.
QFont pageFontOfPoints(const QFont& base, double points);

QFontMetricsF pageFontMetrics(const QFont& font);

// Width of a Big5 text in page pixels.
double pageTextWidth(const QFont& font, const std::string& big5Text);
// The text as it fits a width in page pixels: whole, or cut with "…" at its
// end, so that what a box cannot hold is never lost unseen.
std::string pageTextFitted(const QFont& font, const std::string& big5Text, double width);

}  // namespace varnel::print
