#include "client/forms/document_picker.h"

#include "client/forms/client_globals.h"
#include "client/forms/product_list_form.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

void hidePickerActions() {
  if (ProductListForm) ProductListForm->actionPanel->setVisible(false);
}

void pointPickerAt(int32_t selector, bool onlyWhenChanged) {
  if (!ProductListForm) return;
  if (onlyWhenChanged && ProductListForm->branchSelector == selector) return;
  ProductListForm->branchSelector = selector;
  ProductListForm->fetchPage();
}

std::optional<PickedProductRow> pickProductShown() {
  if (!ProductListForm) return std::nullopt;
  TProductListForm& list = *ProductListForm;
  list.actionPanel->setVisible(false);
  if (list.showModal() != 1) return std::nullopt;
  int top = list.grid->selectionTop();
  if (top < 1 || top >= list.grid->rowCount()) return std::nullopt;
  return PickedProductRow{parseDecimalInt(list.grid->cell(TProductListForm::kOidCol, top)),
                          list.grid->cell(TProductListForm::kIdCol, top),
                          list.grid->cell(TProductListForm::kNameCol, top)};
}

void insertProductThroughList(QWidget* owner) {
  if (!ProductListForm || !ProductListForm->insertAction->enabled()) {
    ShowMessageBox(big5("員工沒有權限加入貨品."), owner);
    return;
  }
  TProductListForm& list = *ProductListForm;
  list.actionPanel->setVisible(true);
  // Hidden again whatever the insert does: the list stays a picker.
  struct HideAgain {
    TProductListForm& list;
    ~HideAgain() { list.actionPanel->setVisible(false); }
  } hideAgain{list};
  list.insertActionExecute();
}

}  // namespace varnel
