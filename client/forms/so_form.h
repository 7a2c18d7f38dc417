#pragma once
// The goods-out editor ("出貨單"): the issuing branch (chosen by the list and
// fixed), a free remark and the item lines, with a status bar of its keys.
// F5 puts the focus on the barcode edit, F7 on the first free line.
//
// Report forms show stored documents in it as the list does: create it, hide
// saveButton, set the connection, fetch the document (requestGoodsOut),
// showRecord, the branch name as the only item of `branch`, the number into
// `id`, loadLines, showModal. The remark stays editable in view mode, but
// nothing typed there is kept. See document_editor_form.h.

#include <string>

#include "client/forms/document_editor_form.h"
#include "records/documents.h"

namespace varnel {

class TSOForm : public TDocumentEditorForm {
 public:
  explicit TSOForm(QWidget* owner);

  // The document as typed: remark and date (the list sets employee, branch
  // and cancel). The remark points into this form until the next call.
  SO toRecord();
  // Remark, date and the employee's name (fetched) of a stored document.
  void showRecord(const SO& so);

  void barcodeActionExecute();  // F5

  forms::StatusBar* StatusBar1;
  forms::Action* barcodeAction;  // F5
  forms::Action* idAction;       // F7: the first free line

 private:
  bool headerChecks() override;
  void applyKindMode(bool edit) override;

  std::string remarkText_;  // what toRecord's remark points at
};

}  // namespace varnel
