#pragma once
// The shared product list (ProductListForm) as the stock documents use it:
// the picker of the editors, set to the document's branch before an editor
// opens, and the product list's insert behind the goods-in editor's
// "加入貨品". Every function does nothing when there is no product list.

#include <cstdint>
#include <optional>
#include <string>

#include "client/requests/product_requests.h"

class QWidget;

namespace varnel {

// The list in picker mode.
void hidePickerActions();
// The picker shows the stock at the branch of selector (a branch object id,
// or minus one for goods in): its page is fetched anew with the search inputs
// and offset it holds. onlyWhenChanged: nothing when it already shows it.
void pointPickerAt(int32_t selector, bool onlyWhenChanged);

// A product chosen in the picker. Its page is fetched anew first (with the
// inputs and offset it holds), so the stock it shows is today's; a failed
// fetch is told and the rows it had are shown. None when the user chose
// nothing.
std::optional<ProductListRow> pickProductShown();

// "加入貨品": the product list's insert when the employee may insert
// products; otherwise "員工沒有權限加入貨品." (owner: the editor).
void insertProductThroughList(QWidget* owner);

}  // namespace varnel
