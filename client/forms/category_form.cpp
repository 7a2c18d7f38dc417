/*
 * Edits a product category's id and name. showRecord fills the edits and keeps the version.
 * toRecord copies the texts into members so the record's pointers stay valid until the next call.
 * Save only requires a name.
 */
#include "client/forms/category_form.h"

#include "protocol/text_bounds.h"

namespace varnel {

TProductCategoryForm::TProductCategoryForm(QWidget* owner) : TMasterEditForm(owner, "貨品類別資料", 440, 170) {
  id = addEdit("貨品類別編號:", 20, 120, 260, true);
  name = addEdit("貨品類別名稱:", 60, 120, 260);
  id->setByteBound(text_bounds::kCategoryId);
  name->setByteBound(text_bounds::kCategoryName);
  placeButtons(34, 112);
  setTabOrder({id, name, saveButton, cancelButton, helpButton});
}

void TProductCategoryForm::showRecord(const ProductCategory& record) {
  id->setText(record.id);
  name->setText(record.name);
  version = record.version;
}

ProductCategory TProductCategoryForm::toRecord() {
  // Member copies keep the c_str pointers below valid after the return.
  idText_ = id->text();
  nameText_ = name->text();
  ProductCategory record;
  record.id = idText_.c_str();
  record.name = nameText_.c_str();
  record.version = version;
  return record;
}

void TProductCategoryForm::saveActionExecute() {
  if (!requireText(name, name->text(), master_text::enterName)) return;
  setModalResult(1);
}

}  // namespace varnel
