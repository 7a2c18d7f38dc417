#pragma once
// The transfer list ("調貨列表"): transfers page by page over the last three
// days by default; a branch lists the transfers that leave it and those that
// reach it. The quantity column sorts as numbers. A new transfer's source is
// the employee's branch, fixed. See document_list_form.h.

#include "client/forms/document_list_form.h"

namespace varnel {

class TShiftListForm : public TDocumentListForm {
 public:
  explicit TShiftListForm(QWidget* owner);

  void insertActionExecute() override;
  void viewRow(const RowRef& row) override;

  std::string pageCondition() override;

 private:
  std::vector<std::string> rowCells(const DocumentListRow& document) const override;
  std::string voidQuestion(const RowRef& row) override;
  std::string voidRefusal(const RowRef& row) override;
};

}  // namespace varnel
