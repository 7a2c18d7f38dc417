#pragma once
// The branch list ("倉庫列表"): every branch in one reply, kept with the modal
// TBranchForm. An insert, a change or a delete fetches the list anew. F10
// prints the list. In picker mode (action panel hidden) a double click or
// Enter on a row gives 1.

#include "client/forms/master_forms.h"

namespace varnel {

class TBranchListForm : public TMasterListForm {
 public:
  // connection: borrowed, the main window's.
  TBranchListForm(QWidget* owner, ClientSession* connection);

  forms::Button* printButton;
  forms::Action* printAction;

  void fetch() override;

 protected:
  void insertActionExecute() override;
  void updateActionExecute() override;
  void deleteActionExecute() override;
  void printActionExecute();

 private:
  void gridDrawCell(int col, int row, bool selected, forms::CellStyle& style);
};

}  // namespace varnel
