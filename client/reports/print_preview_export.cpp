// The export of the printed grid.
#include "client/reports/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"

namespace varnel {

void TPrintPreviewForm::exportButtonClick() {
  if (!printedGrid) {
    ShowMessageBox(big5("無法使用這功能."), this);
    return;
  }
}

}  // namespace varnel
