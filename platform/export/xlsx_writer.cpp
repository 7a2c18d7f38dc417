// The workbook writer, on libxlsxwriter.
#include <xlsxwriter.h>

#include "platform/big5_text.h"
#include "platform/export/replaced_file.h"
#include "platform/export/table_writers.h"

namespace varnel::exporting {
namespace {

// Owns a workbook until it is closed.
class Workbook {
 public:
  // workbook_new returns null when it cannot start the workbook; writeXlsx tests get() before any
  // other call.
  explicit Workbook(const std::string& path) : book_(workbook_new(path.c_str())) {}
  ~Workbook() {
    // A workbook still open here means writeXlsx threw; closing it frees it and may write the
    // temporary file, which the ReplacedFile, declared first and so destroyed after this, then
    // removes.
    if (book_) workbook_close(book_);  // only after a failure: the file is discarded anyway
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* get() const { return book_; }
  // Nulls book_ so the destructor does not close the workbook twice; the error returned is the one
  // writeXlsx reports.
  lxw_error close() {
    lxw_error error = workbook_close(book_);
    book_ = nullptr;
    return error;
  }

 private:
  lxw_workbook* book_;
};

}  // namespace

void writeXlsx(const std::string& path, const ExportTable& table) {
  ReplacedFile file(path);
  // The library writes the temporary path by name, so file.write is never used; commit later syncs
  // and renames it.
  Workbook book(file.temporaryPath());
  if (!book.get()) throw writeError(path, "cannot create the workbook");
  lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
  lxw_format* amount = workbook_add_format(book.get());
  format_set_num_format(amount, amountFormat);
  lxw_format* boldAmount = workbook_add_format(book.get());
  format_set_num_format(boldAmount, amountFormat);
  format_set_bold(boldAmount);
  if (!sheet || !amount || !boldAmount) throw writeError(path, "out of memory");

  for (int c = 0; c < table.columnCount(); ++c) {
    if (c < static_cast<int>(table.columnWidths.size()) && table.columnWidths[c] > 0) {
      // Spreadsheet widths are in characters of about 7 pixels.
      worksheet_set_column(sheet, c, c, table.columnWidths[c] / 7.0, nullptr);
    }
  }
  for (int r = 0; r < table.rowCount(); ++r) {
    const auto& row = table.rows[r];
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      // Every cell of a number column gets the bold format, whether written as a number or as
      // text; numbers in other columns get the plain amount format.
      const bool numberColumn = c < table.columnCount() && table.numberColumns[c];
      const ExportCell& cell = row[c];
      lxw_error error = LXW_NO_ERROR;
      if (cell.number) {
        error = worksheet_write_number(sheet, r, c, *cell.number, numberColumn ? boldAmount : amount);
      } else if (!cell.text.empty()) {
        error = worksheet_write_string(sheet, r, c, big5ToUtf8(cell.text).c_str(),
                                       numberColumn ? boldAmount : nullptr);
      }
      if (error != LXW_NO_ERROR) throw writeError(path, lxw_strerror(error));
    }
  }
  // The workbook's content reaches the file on close, so close must succeed before commit renames
  // the temporary file over the target.
  const lxw_error closed = book.close();
  if (closed != LXW_NO_ERROR) throw writeError(path, lxw_strerror(closed));
  file.commit();
}

}  // namespace varnel::exporting
