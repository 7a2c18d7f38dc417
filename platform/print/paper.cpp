/*
 * Keeps the standard papers in a function-local static table and maps any paper size to a Qt page
 * size by matching its millimetres against that table.
 */
#include "platform/print/paper.h"

#include <QSizeF>
#include <cmath>

namespace varnel::print {

const std::array<Paper, 8>& standardPapers() {
  static const std::array<Paper, 8> papers = {{
      {"A3", {297, 420}, QPageSize::A3},
      {"A4", {210, 297}, QPageSize::A4},
      {"A5", {148, 210}, QPageSize::A5},
      {"A6", {105, 148}, QPageSize::A6},
      {"B5", {182, 257}, QPageSize::JisB5},
      {"C5", {162, 229}, QPageSize::C5E},
      {"Letter", {215.9, 279.4}, QPageSize::Letter},
      {"Legal", {215.9, 355.6}, QPageSize::Legal},
  }};
  return papers;
}

PaperSize a4Paper() { return standardPapers()[a4Index].size; }

QPageSize qtPageSize(const PaperSize& paper) {
  for (const Paper& p : standardPapers()) {
    // Each side may differ by up to 0.05 mm, so 215.94 × 279.4 still gets the Letter id.
    if (std::abs(p.size.widthMm - paper.widthMm) < 0.05 && std::abs(p.size.heightMm - paper.heightMm) < 0.05) {
      return QPageSize(p.id);
    }
  }
  // Any other size becomes a custom size in millimetres, and ExactMatch keeps Qt from swapping in
  // a near standard size.
  return QPageSize(QSizeF(paper.widthMm, paper.heightMm), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
}

}  // namespace varnel::print
