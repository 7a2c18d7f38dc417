#pragma once
// The client logged in against a real server holding two branches and three
// products, with helpers that store documents through the seeding session
// (so the server numbers them and moves the stock), read the stock back, and
// render forms for a person to look at.
//
//   shop "門市" (prefix S): 原子筆 P1 100, 墨水 P2 10, 便條紙 P3 1
//   store "倉庫" (prefix W): 原子筆 P1 50, 墨水 P2 0, 便條紙 P3 0

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/forms/document_editor_form.h"
#include "client/forms/document_list_form.h"
#include "client/forms/document_list_openers.h"
#include "client/requests/document_requests.h"
#include "logged_in_client.h"
#include "support/local_time.h"
#include "platform/forms/string_grid.h"
#include "platform/forms/test_support.h"

namespace varnel::test {

class DocumentFormsTest : public LoggedInClient {
 public:
  struct Stored {
    int32_t oid = 0;
    std::string number;
  };

 protected:
  void seed() override;
  // Each stamp a second after the last: documents are listed newest first in
  // the order they were stored.
  time_t knownTime() override { return localTime(2026, 3, 10, 12); }

  // A list as the main window prepares it (not shown).
  template <class List>
  std::unique_ptr<List> openedList(DocumentListKind kind) {
    auto list = std::make_unique<List>(mainForm.get());
    prepareDocumentList(*list, *mainForm, kind);
    return list;
  }

  // Each asserts that the server stored it.
  Stored storeGoodsIn(int32_t branch, const std::string& remark, const std::vector<DocumentItem>& items);
  Stored storeGoodsOut(int32_t branch, const std::string& remark, const std::vector<DocumentItem>& items);
  Stored storeTransfer(int32_t from, int32_t to, const std::vector<DocumentItem>& items);
  int32_t storeCorrection(int32_t branch, int32_t product, int32_t quantity);
  // Voids through the seeding session, as another user would.
  void voidByAdmin(const char* kind, int32_t oid);

  // The product's stock at the branch, as stored.
  int32_t stockAt(int32_t product, int32_t branch);

  // The texts of a grid column, data rows only.
  static std::vector<std::string> column(const forms::StringGrid& grid, int col);
  // Puts a product line on grid row r of an editor as a pick would.
  void putLine(TDocumentEditorForm& editor, int r, int32_t product, const std::string& quantity);
  // The PNG in the test's folder and, with VARNEL_SCREENSHOT_DIR set, there.
  static void screenshot(QWidget& form, const std::string& name);
  // Before the step that checks an editor shown again right after a step of
  // the responder closed it (a stored document shown read-only): the
  // responder's turn left over from the closing step may reach the new show
  // before its show handler ran, so it gets a step that does nothing.
  static void beforeReshow(forms::ScriptedResponder& responder) {
    responder.add([](forms::Form&) {});
  }
  // The text of the message box or question the responder answered.
  static std::string messageOf(const forms::ShownForm& shown);

  int32_t shop = 0, store = 0;
  int32_t pen = 0, ink = 0, pad = 0;
};

}  // namespace varnel::test
