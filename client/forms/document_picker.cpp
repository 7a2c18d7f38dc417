/*
 * Drives the one global product list (ProductListForm) for the document editors. It switches the
 * list's mode, points it at a branch, runs it modally as a picker, and borrows its insert. Each
 * function first checks the global pointer and returns quietly when it is null.
 */
#include "client/forms/document_picker.h"

#include "client/forms/client_globals.h"
#include "client/forms/product_list_form.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

void hidePickerActions() {
  if (ProductListForm) ProductListForm->setMode(ListMode::picker);
}

void pointPickerAt(int32_t selector, bool onlyWhenChanged) {
  if (!ProductListForm) return;
  // With onlyWhenChanged set, a repeat of the same selector sends no request.
  if (onlyWhenChanged && ProductListForm->branchSelector == selector) return;
  ProductListForm->branchSelector = selector;
  ProductListForm->fetchPage();
}

std::optional<ProductListRow> pickProductShown() {
  if (!ProductListForm) return std::nullopt;
  TProductListForm& list = *ProductListForm;
  list.setMode(ListMode::picker);
  list.fetchPage();
  // Only result 1 counts as a pick. Any other result, such as a close, returns nothing.
  if (list.showModal() != 1) return std::nullopt;
  const ProductListRow* picked = list.productAt(list.grid->selectionTop());
  // productAt gives null when the top selected row holds no product, and that also yields nothing.
  if (!picked) return std::nullopt;
  return *picked;
}

void insertProductThroughList(QWidget* owner) {
  if (!ProductListForm || !ProductListForm->insertAction->enabled()) {
    ShowMessageBox(big5("員工沒有權限加入貨品."), owner);
    return;
  }
  TProductListForm& list = *ProductListForm;
  list.setMode(ListMode::maintenance);
  // A picker again whatever the insert does.
  struct PickerAgain {
    TProductListForm& list;
    ~PickerAgain() { list.setMode(ListMode::picker); }
  } pickerAgain{list};
  list.insertActionExecute();
}

}  // namespace varnel
