#pragma once
// Shared by the print preview's tests: a list-like grid to print and readers
// of the recorded pages.

#include <memory>
#include <string>
#include <vector>

#include "platform/big5_text.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"
#include "platform/print/page_document.h"

namespace varnel::test {

// A grid titled "ID", "條碼", "名稱", "數量", "金額" with col0Width for the id
// column and the given data rows ("貨品N", N * 3 and N * 1234.5).
inline std::unique_ptr<forms::StringGrid> listGrid(int dataRows, int col0Width = 1) {
  auto grid = std::make_unique<forms::StringGrid>(nullptr, "TAdvStringGrid");
  grid->setColCount(5);
  const char* titles[] = {"ID", "條碼", "名稱", "數量", "金額"};
  const int widths[] = {col0Width, 120, 200, 80, 120};
  for (int c = 0; c < 5; ++c) {
    grid->setCell(c, 0, big5(titles[c]));
    grid->setColWidth(c, widths[c]);
  }
  for (int r = 1; r <= dataRows; ++r) {
    grid->appendRow();
    grid->setCell(0, r, std::to_string(100 + r));
    grid->setCell(1, r, "0471" + std::to_string(r));
    grid->setCell(2, r, big5("貨品") + std::to_string(r));
    grid->setCell(3, r, std::to_string(r * 3));
    grid->setCell(4, r, std::to_string(r * 1234) + ".50");
  }
  if (dataRows > 0) grid->setFixedRows(1);
  return grid;
}

inline std::vector<print::DrawOp> opsOf(const print::Page& page, print::DrawKind kind) {
  std::vector<print::DrawOp> out;
  for (const auto& op : page.ops) {
    if (op.kind == kind) out.push_back(op);
  }
  return out;
}

// The text boxes of a page with the given text.
inline std::vector<print::DrawOp> boxesWithText(const print::Page& page, const std::string& big5Text) {
  std::vector<print::DrawOp> out;
  for (const auto& op : opsOf(page, print::DrawKind::textBox)) {
    if (op.text == big5Text) out.push_back(op);
  }
  return out;
}

}  // namespace varnel::test
