/*
 * Keeps an editor's item rows, with firstFree marking the first row that is not a line. add merges
 * into a row of the same product or fills the first free row, appending one when none is left.
 * remove keeps the row count by appending a free row. items reads the rows before the first free
 * one into requests, and keepAsSent rewrites their quantities as they were sent.
 */
#include "client/models/document_lines.h"

#include <cmath>

#include "platform/convert_error.h"
#include "platform/number_format.h"

namespace varnel {

int32_t lineQuantity(const std::string& text) {
  double value = std::trunc(ParseRealText(text));
  if (!(value >= INT32_MIN && value <= INT32_MAX)) throw ConvertError::notAnInteger(text);
  return static_cast<int32_t>(value);
}

size_t DocumentLines::appendFree() {
  rows_.emplace_back();
  return rows_.size() - 1;
}

size_t DocumentLines::firstFree() const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].isLine()) return i;
  }
  return rows_.size();
}

void DocumentLines::remove(size_t i) {
  if (i >= rows_.size()) return;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
  rows_.emplace_back();
}

DocumentLines::Placed DocumentLines::add(int32_t productOid, const std::string& barcode,
                                         const std::string& productId, const std::string& productName, int32_t n) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].productOid != productOid) continue;
    // Summed in 64 bits so the check sees the true sum: 2,000,000,000 + 500,000,000 throws instead
    // of wrapping.
    const int64_t sum = int64_t{ParseIntText(rows_[i].quantity)} + n;
    if (sum > INT32_MAX || sum < INT32_MIN) throw ConvertError::notAnInteger(std::to_string(sum));
    rows_[i].quantity = std::to_string(sum);
    return {i, false, true};
  }
  Placed placed;
  placed.index = firstFree();
  // When every row is a line, firstFree returns the size, so a free row is appended and then
  // filled.
  placed.appended = placed.index == rows_.size();
  if (placed.appended) appendFree();
  rows_[placed.index] = DocumentLine{productOid, barcode, productId, productName, std::to_string(n)};
  return placed;
}

double DocumentLines::total(bool realsOverEveryRow) const {
  double sum = 0;
  for (const DocumentLine& row : rows_) {
    // With realsOverEveryRow every row's text is summed as a real number, free rows included;
    // otherwise only lines count, each read as an integer.
    if (realsOverEveryRow) {
      sum += ParseRealText(row.quantity);
    } else if (row.isLine()) {
      sum += ParseIntText(row.quantity);
    }
  }
  return sum;
}

std::vector<DocumentItem> DocumentLines::items() const {
  std::vector<DocumentItem> items;
  const size_t lines = firstFree();
  items.reserve(lines);
  for (size_t i = 0; i < lines; ++i) items.push_back({rows_[i].productOid, lineQuantity(rows_[i].quantity)});
  return items;
}

void DocumentLines::keepAsSent() {
  const std::vector<DocumentItem> sent = items();
  // Each quantity is rewritten in FormatAmount's form of the truncated value sent, so a cell "2.7"
  // ends up showing 2.
  for (size_t i = 0; i < sent.size(); ++i) rows_[i].quantity = FormatAmount(sent[i].quantity);
}

}  // namespace varnel
