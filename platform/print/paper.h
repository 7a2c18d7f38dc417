#pragma once
// Paper sizes in millimetres, portrait (width below height), and the
// conversions between millimetres and the page pixel (1/96 inch) that every
// recorded page is measured in.

#include <QPageSize>
#include <array>
#include <string>

namespace varnel::print {

inline constexpr double pixelsPerInch = 96.0;
inline constexpr double mmPerInch = 25.4;

inline double mmToPixels(double mm) { return mm * pixelsPerInch / mmPerInch; }
inline double pixelsToMm(double px) { return px * mmPerInch / pixelsPerInch; }
// Points (1/72 inch) to page pixels: 18 pt is 24 px.
inline double pointsToPixels(double pt) { return pt * pixelsPerInch / 72.0; }

struct PaperSize {
  double widthMm = 210;   // portrait width
  double heightMm = 297;  // portrait height
  bool operator==(const PaperSize&) const = default;
};

struct Paper {
  const char* name;  // as the paper list shows it
  PaperSize size;
  QPageSize::PageSizeId id;
};

// A3, A4, A5, A6, B5 (JIS), C5, Letter, Legal, in the paper list's order.
const std::array<Paper, 8>& standardPapers();
inline constexpr int a4Index = 1;

PaperSize a4Paper();

// The page size Qt print support should use for the paper: a standard id when
// the size is one, else a custom size in millimetres.
QPageSize qtPageSize(const PaperSize& paper);

}  // namespace varnel::print
