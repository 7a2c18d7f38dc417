#pragma once
// The goods-out list ("出貨列表"): as the goods-in list, opening on today's
// documents, with a remark filter that keeps the case typed. "檢視 F3" does
// nothing: a document is viewed by double-clicking its row. A new document
// needs at least one branch; its new row shows the date the server gave it.
// See document_list_form.h.

#include "client/forms/document_list_form.h"

namespace varnel {

class TSOListForm : public TDocumentListForm {
 public:
  explicit TSOListForm(QWidget* owner);

  void insertActionExecute() override;
  void updateActionExecute() override {}  // F3 has no handler
  void viewRow(const RowRef& row) override;

  std::string pageCondition() override;

 private:
  std::vector<std::string> rowCells(const DocumentListRow& document) const override;
  std::string voidQuestion(const RowRef& row) override;
  std::string voidRefusal(const RowRef& row) override;
};

}  // namespace varnel
