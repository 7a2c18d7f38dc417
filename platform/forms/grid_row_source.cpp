/*
 * Estimates how wide Big5 texts are from per-character advances and picks, for each column, the
 * few texts that may be the widest, so a grid measures only those exactly. TextWidthEstimate::of
 * gives a number for each text. WidestTexts::offer keeps a list, widest first, of texts within the
 * slack of the widest seen so far, capped at the limit. GridRowSource::widestTexts runs one fresh
 * collector per column over the data rows and returns what each one kept.
 */
#include "platform/forms/grid_row_source.h"

#include <algorithm>

namespace varnel::forms {

double TextWidthEstimate::of(std::string_view big5Text) const {
  double width = 0;
  // Example: "A" followed by one double-byte character gives ascii['A'] + doubleByte. A byte of
  // 0x80 or more always counts as a pair, so a lead byte left alone at the end just ends the loop.
  for (size_t i = 0; i < big5Text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(big5Text[i]);
    if (byte < 0x80) {
      width += ascii[byte];
    } else {
      // A lead byte and its trail byte, which may look like a 7-bit one.
      width += doubleByte;
      ++i;
    }
  }
  return width;
}

void WidestTexts::offer(std::string_view text) {
  const double width = estimate_->of(text);
  // Example: with widest_ at 100 and slack 4, a text of 95 is dropped here and one of 96 goes on.
  // The first offer always passes, because widest_ starts at -1.
  if (width < widest_ - slack_) return;
  // Full of texts at least as wide: this one adds nothing.
  if (kept_.size() >= limit_ && width <= kept_.back().first) return;
  // Equal texts are kept once, so a column of repeated values still yields at most one entry for
  // them.
  for (const auto& [w, kept] : kept_) {
    if (kept == text) return;
  }
  // A new widest raises the floor, and kept texts that now fall more than the slack below it are
  // removed.
  if (width > widest_) {
    widest_ = width;
    std::erase_if(kept_, [&](const auto& k) { return k.first < widest_ - slack_; });
  }
  // The text goes before the first narrower one, so the list stays widest first and equal widths
  // keep their offering order.
  auto at = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first < width; });
  kept_.emplace(at, width, std::string(text));
  // Over the limit, the narrowest entry goes.
  if (kept_.size() > limit_) kept_.pop_back();
}

std::vector<std::string> WidestTexts::texts() const {
  std::vector<std::string> texts;
  texts.reserve(kept_.size());
  for (const auto& k : kept_) texts.push_back(k.second);
  return texts;
}

std::vector<std::vector<std::string>> GridRowSource::widestTexts(const TextWidthEstimate& estimate, double slack,
                                                                 size_t limit) const {
  std::vector<std::vector<std::string>> widest;
  for (int col = 0; col < colCount(); ++col) {
    WidestTexts texts(estimate, slack, limit);
    // Starts at row 1 so the title row is never offered.
    for (int row = 1; row < rowCount(); ++row) texts.offer(cell(col, row));
    widest.push_back(texts.texts());
  }
  return widest;
}

}  // namespace varnel::forms
