#pragma once
// The goods-in list ("入貨列表"): goods-in documents page by page, filtered by
// date range, branch, number, supplier's bill number and void mark; a new
// document through the goods-in editor, a stored one shown read-only, a void,
// and the page printed. The main window enables insert and void by the
// employee's goods-in rights and fills the branch combo before the show.
// See document_list_form.h for what all document lists share.

#include "client/forms/document_list_form.h"

namespace varnel {

class TPOListForm : public TDocumentListForm {
 public:
  explicit TPOListForm(QWidget* owner);

  void insertActionExecute() override;
  void viewRow(const RowRef& row) override;

  std::string pageCondition() override;

 private:
  std::vector<std::string> rowCells(const DocumentListRow& document) const override;
  std::string voidQuestion(const RowRef& row) override;
  std::string voidRefusal(const RowRef& row) override;
};

}  // namespace varnel
