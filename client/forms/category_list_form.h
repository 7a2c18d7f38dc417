#pragma once
// The category list ("貨品類別列表"): every category in one reply, kept with
// the modal TProductCategoryForm. A change patches its row; an insert or a
// delete fetches the list anew. In picker mode (action panel hidden) a double
// click or Enter on a row gives 1.

#include "client/forms/master_forms.h"

namespace varnel {

class TProductCategoryListForm : public TMasterListForm {
 public:
  // connection: borrowed, the main window's.
  TProductCategoryListForm(QWidget* owner, ClientSession* connection);

  void fetch() override;

 protected:
  void insertActionExecute() override;
  void updateActionExecute() override;
  void deleteActionExecute() override;
};

}  // namespace varnel
