#pragma once
// The category editor ("貨品類別資料"): the category's id and name. A new
// category's id edit is disabled, as the server gives it the next free id.
// Save needs a name; the id is not checked.

#include <string>

#include "client/forms/master_forms.h"
#include "records/product.h"

namespace varnel {

class TProductCategoryForm : public TMasterEditForm {
 public:
  explicit TProductCategoryForm(QWidget* owner);

  forms::Edit* id;
  forms::Edit* name;

  // Shows the record's texts and keeps its version.
  void showRecord(const ProductCategory& record);
  // The edited record (object id 0); its texts point into this form until
  // the next call.
  ProductCategory toRecord();

 protected:
  void saveActionExecute() override;

 private:
  std::string idText_, nameText_;  // the texts toRecord hands out
};

}  // namespace varnel
