// The export of the printed grid: the file is chosen, its ending checked
// before anything else, an existing file replaced only once the new one is
// complete; a failed write reaches the exception display and asks nothing.
#include <sys/stat.h>

#include "client/preview/grid_export.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/export/replaced_file.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"

namespace varnel {

void TPrintPreviewForm::exportButtonClick() {
  if (!printedGrid) {
    ShowMessageBox(big5("無法使用這功能."), this);
    return;
  }
  forms::FileDialogRequest request;
  request.filter = big5("Excel File (*.xlsx);;Comma 分隔檔案 (*.csv);;HTML (*.htm);;DOC (*.doc)");
  request.defaultSuffix = "xlsx";
  const std::optional<std::string> chosen = forms::askSaveFileName(request, this);
  if (!chosen) return;
  const std::optional<ExportTarget> target = exportTargetFor(*chosen);
  if (!target) {
    ShowMessageBox(big5("不支援這種檔案格式, 請用 .xlsx, .csv, .htm 或 .doc."), this);
    return;
  }
  struct stat existing;
  if (stat(target->path.c_str(), &existing) == 0 && !AskYesNo(big5("檔案存在, 取代它嗎?"), this)) return;
  {
    forms::BusyCursor busy;
    eGrid = exportTableOf(*printedGrid, headerTitle, headerSubtitle, headerThird, lastLeftColumn);
    writeExport(*target, eGrid);
  }
  const std::string question = std::to_string(printedGrid->rowCount() - 1) + big5(" 個資料已成功輸出到") +
                               exporting::shownFileName(target->path) + big5(", 開啟嗎?");
  if (AskYesNo(question, this)) forms::shellOpenFile(target->path);
}

}  // namespace varnel
