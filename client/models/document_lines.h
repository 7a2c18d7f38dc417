#pragma once
// The item lines of a goods-in, goods-out or transfer document as its editor
// keeps them: one row per grid row below the titles. A row is a line once it
// names a product; the other rows are free and may hold what was typed into
// their barcode or id cell to look a product up. The editor's grid shows
// these rows and every edit goes back into them; the insert request is built
// from them, never from the grid's cells.
//
// The lines that count are those before the first free row: a line after a
// gap is dropped when the document is saved.
//
// No Qt. Texts are Big5.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/requests/document_requests.h"

namespace varnel {

// The quantity a line is sent with: the text read as the request reads it
// (ParseRealText: "" is 0, commas dropped) and cut toward zero. Throws
// ConvertError when the text is not a number or its integer part does not fit
// in 32 bits, so a request is never left half built.
int32_t lineQuantity(const std::string& text);

class DocumentLines {
 public:
  // `rows` free rows.
  explicit DocumentLines(size_t rows = 0) : rows_(rows) {}

  size_t size() const { return rows_.size(); }
  DocumentLine& operator[](size_t i) { return rows_[i]; }
  const DocumentLine& operator[](size_t i) const { return rows_[i]; }

  // Every row anew: the stored lines of a document.
  void assign(std::vector<DocumentLine> rows) { rows_ = std::move(rows); }
  // A free row at the end; its index.
  size_t appendFree();
  // The first free row; size() when every row is a line.
  size_t firstFree() const;
  // The lines that count: those before the first free row.
  size_t lineCount() const { return firstFree(); }
  // Drops the rows from the first free one on (saving).
  void cutAtFirstFree() { rows_.resize(firstFree()); }
  // Removes row i; the rows below move up, and a free row takes the last
  // place, so the grid keeps its size.
  void remove(size_t i);

  // Adds n of a product found by a look-up: to its line when it has one
  // (the first such line), else as a new line in the first free row, or in a
  // row appended when none is free. Throws ConvertError when the line's
  // quantity would leave 32 bits; nothing changes then.
  struct Placed {
    size_t index = 0;
    bool appended = false;  // a row was added for it
    bool merged = false;    // it was added to a line the product already had
  };
  Placed add(int32_t productOid, const std::string& barcode, const std::string& productId,
             const std::string& productName, int32_t n);

  // The total the editor shows: whole numbers over the lines (goods in and
  // goods out), or reals over every row, free rows included (transfers).
  // Throws ConvertError for a quantity that does not convert.
  double total(bool realsOverEveryRow) const;
  // The lines that count as the request sends them. Throws ConvertError for
  // a quantity that does not convert (saving checked them first).
  std::vector<DocumentItem> items() const;
  // Each line that counts takes the quantity it was sent with, written as the
  // server writes a stored line ("2.7" becomes "2", "1000" becomes "1,000"),
  // so a stored document shows, totals and prints what the server holds.
  // Throws ConvertError as items() does; nothing changes then.
  void keepAsSent();

 private:
  std::vector<DocumentLine> rows_;
};

}  // namespace varnel
