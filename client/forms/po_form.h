#pragma once
// The goods-in editor ("入貨單"): the receiving branch (chosen by the list and
// fixed), the supplier's bill number (remark) and the item lines. "加入貨品"
// adds a new product through the product list when the employee may.
// The list sends the document; see document_editor_form.h.

#include <string>

#include "client/forms/document_editor_form.h"
#include "records/documents.h"

namespace varnel {

class TPOForm : public TDocumentEditorForm {
 public:
  explicit TPOForm(QWidget* owner);

  // The document as typed: remark and date (the list sets employee, branch
  // and cancel). The remark points into this form until the next call.
  PO toRecord();
  // Remark, date and the employee's name (fetched) of a stored document.
  void showRecord(const PO& po);
  void insertProductButtonClick();

  forms::Button* insertProductButton;

 private:
  bool headerChecks() override;
  void applyKindMode(bool edit) override;

  std::string remarkText_;  // what toRecord's remark points at
};

}  // namespace varnel
