#pragma once
// The stock-correction list ("庫存調整列表"), opened from the settings menu's
// "庫存調整": corrections page by page, filtered by date range, branch,
// product id and void mark; a new correction through the correction editor
// (the new row shows the quantity as typed and the editor is not shown
// again), a stored one shown read-only, a void. No right is tested here: the
// settings menu itself needs the settings right. See document_list_form.h.

#include "client/forms/document_list_form.h"

namespace varnel {

class TStockListForm : public TDocumentListForm {
 public:
  explicit TStockListForm(QWidget* owner);

  void insertActionExecute() override;
  void updateActionExecute() override;
  void viewRow(const RowRef& row) override;

  std::string pageCondition() override;

 private:
  std::vector<std::string> rowCells(const DocumentListRow& document) const override;
  std::string voidQuestion(const RowRef& row) override;
  std::string voidRefusal(const RowRef& row) override;
  void printListHeader(TPrintPreviewForm& preview) override;
};

}  // namespace varnel
