/*
 * Lists every product category and runs the insert, change and delete dialogs through the loops of
 * TMasterListForm. Each row keeps the object id, and the shown columns are id and name. An insert
 * sends an empty id so the server numbers the category. A saved change patches only its row from
 * the editor's texts. A delete asks first and shows the refusal with the category's name.
 */
#include "client/forms/category_list_form.h"

#include "client/forms/category_form.h"
#include "client/requests/list_request.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TProductCategoryListForm::TProductCategoryListForm(QWidget* owner, ClientSession* connection)
    : TMasterListForm(owner, connection, "貨品類別列表", 470, {{"ID", 1}, {"編號", 100}, {"名稱", 300, kName}}) {}

void TProductCategoryListForm::fetch() {
  auto entries = listCategories(*connection);
  if (!entries) return fetchFailed(entries.refusal());
  std::vector<Row> rows;
  for (const ListEntry& entry : *entries) rows.push_back({entry.oid, {entry.id, entry.name}});
  showRows(rows);
}

void TProductCategoryListForm::insertActionExecute() {
  TProductCategoryForm editor(this);
  editor.id->setEnabled(false);  // the server numbers a new category
  insertLoop(editor, [&] {
    ProductCategory record = editor.toRecord();
    // The id is always sent empty, so whatever the disabled edit holds is ignored.
    record.id = "";
    return insertRecord(kinds::kProductCategory, record);
  });
}

void TProductCategoryListForm::updateActionExecute() {
  int row = requireSelectedRow();
  // 0 means no row was chosen.
  if (row == 0) return;
  int32_t oid = rowOid(row);
  auto stored = fetchForChange<ProductCategory>(kinds::kProductCategory, oid);
  if (!stored) return;
  TProductCategoryForm editor(this);
  editor.showRecord(stored->record);
  updateLoop(
      editor, [&] { return updateRecord(*connection, kinds::kProductCategory, oid, editor.toRecord()); },
      [&] {  // patched in place
        // The row shows the editor's texts as saved, without a new fetch.
        changeRow(row, {editor.id->text(), editor.name->text()});
      });
}

void TProductCategoryListForm::deleteActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  // Column 2 holds the category name.
  const std::string name = rowText(row, 2);
  // The refusal as the system words it, without a closing quote.
  deleteLoop(row, askDeleteText(name), kinds::kProductCategory, big5("無法刪除 '") + name);
}

}  // namespace varnel
