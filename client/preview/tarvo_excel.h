#pragma once
// The report forms' workbook writer. The reports fill it cell by cell and save
// it under the name the user chose:
//   TTarvoExcel excel(name); excel.setVisible(false);
//   excel.setCell(column, row, text) ...; excel.saveAs(name); excel.close();
// Cells are 1-based: setCell(column, row, value) fills sheet cell (row,
// column). Each workbook is new: no existing file is read, and saveAs writes
// the whole file (an existing one is replaced only when the new one is
// complete). saveAs throws exporting::WriteError on a failed write, so a report
// form ends in the exception display before its success question.
// Texts stay texts; numbers are written in "#,##0.00".

#include <map>
#include <string>
#include <utility>

#include "platform/export/export_table.h"

namespace varnel {

class TTarvoExcel {
 public:
  explicit TTarvoExcel(const std::string& fileName);

  // There is no program window to show or hide.
  void setVisible(bool) {}
  void setCell(int column, int row, const std::string& big5Text);
  void setCell(int column, int row, double value);
  void saveAs(const std::string& fileName);
  // Drops the cells; nothing is written after this.
  void close() { cells_.clear(); }

 private:
  std::string fileName_;                                      // the name given at creation
  std::map<std::pair<int, int>, exporting::ExportCell> cells_;  // (row, column), 1-based
};

}  // namespace varnel
