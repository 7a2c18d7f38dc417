/*
 * Builds the goods-in, goods-out or transfer list for a kind, prepares it from the logged-in
 * employee and the main window, and runs it modally. The stock correction list gets a lighter
 * preparation and its first page before its show. Preparing sets the borrowed connection and
 * refills the branch combo, so it must run before any fetch. The document lists are shown without
 * a fetch here.
 */
#include "client/forms/document_list_openers.h"

#include <memory>

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/main_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_list_form.h"
#include "client/forms/stock_list_form.h"
#include "client/models/branch_directory.h"
#include "client/models/employee_rights.h"

namespace varnel {
void prepareDocumentList(TDocumentListForm& list, TMainForm& main, DocumentListKind kind) {
  // Both mappings read any kind that is neither goods in nor goods out as a transfer.
  const rights::DocumentKind rightsKind = kind == DocumentListKind::goodsIn    ? rights::goodsIn
                                          : kind == DocumentListKind::goodsOut ? rights::goodsOut
                                                                               : rights::transfer;
  const BranchListUse use = kind == DocumentListKind::goodsIn    ? BranchListUse::goodsIn
                            : kind == DocumentListKind::goodsOut ? BranchListUse::goodsOut
                                                                 : BranchListUse::transfer;
  // Only the goods-out list leaves the shared product list's mode as it is.
  if (kind != DocumentListKind::goodsOut) hidePickerActions();
  // The four rights words are read from the global currentEmployee at this call, so later changes
  // to the employee do not reach a list that is already open.
  rights::EmployeeRights granted{currentEmployee.permission, currentEmployee.insertPermission,
                                 currentEmployee.updatePermission, currentEmployee.deletePermission};
  list.insertAction->setEnabled(granted.insertDocument(rightsKind));
  list.deleteAction->setEnabled(granted.voidDocument(rightsKind));
  list.connection = &main.connection;
  // This must come before the index is set, because it refills the combo and leaves nothing
  // chosen.
  list.setBranches(branchDirectory);
  list.branch->setItemIndex(
      preselectedBranchIndex(use, branchDirectory, static_cast<int32_t>(currentEmployee.branch.getOid())));
}

void prepareStockList(TStockListForm& list, TMainForm& main) {
  list.setBranches(branchDirectory);
  list.branch->setItemIndex(0);
  list.connection = &main.connection;
}

void openDocumentList(TMainForm& main, DocumentListKind kind) {
  std::unique_ptr<TDocumentListForm> list;
  switch (kind) {
    case DocumentListKind::goodsIn: list = std::make_unique<TPOListForm>(&main); break;
    case DocumentListKind::goodsOut: list = std::make_unique<TSOListForm>(&main); break;
    case DocumentListKind::transfer: list = std::make_unique<TShiftListForm>(&main); break;
  }
  prepareDocumentList(*list, main, kind);
  // The form is deleted by the unique_ptr when this function returns, right after the modal show
  // ends.
  list->showModal();
}

void openStockList(TMainForm& main, QWidget* owner) {
  // The form lives on the stack, so it ends with this call even though owner is its parent.
  TStockListForm list(owner);
  prepareStockList(list, main);
  // The first page is fetched before the modal loop starts, with branch item 0 selected.
  list.fetchPage();
  list.showModal();
}

}  // namespace varnel
