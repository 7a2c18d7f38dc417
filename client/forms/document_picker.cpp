#include "client/forms/document_picker.h"

namespace varnel {

// The shared product list joins the stock documents here when it is built.

void hidePickerActions() {}

void pointPickerAt(int32_t, bool) {}

std::optional<PickedProductRow> pickProductShown() { return std::nullopt; }

void insertProductThroughList(QWidget*) {}

}  // namespace varnel
