/*
 * Seeds a server-backed test with two branches, one category and three products holding stock at
 * both branches, then gives helpers that work through that seeding session. The store helpers each
 * fill one record with the form clock's current time and the logged-in employee, send it through
 * `admin`, and reduce the answer to an oid and a number, recording a non-fatal failure when the
 * server did not store it. `stockAt` reads stored stock back, `putLine` fills editor rows from the
 * seeded products, and `screenshot` renders forms to PNG. `putLine` depends on `seed` having set
 * `pen`, `ink` and `pad`.
 */
#include "document_fixture.h"

#include <QDir>
#include <cstdlib>

#include "client/forms/client_globals.h"
#include "client/requests/delete_request.h"
#include "client/requests/insert_request.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "protocol/record_kinds.h"

namespace varnel::test {
namespace {

// `putLine` pairs these entries by index with the oids `{pen, ink, pad}`, so this order must match
// that array. Names stay UTF-8 here and are converted with `big5` only when placed on a line.
struct SeededProduct {
  const char* id;
  const char* name;  // UTF-8
  const char* barcode;
};
// The ids, names and barcodes repeat what `seed` passes to `addProductByRequest`, so a line built
// by `putLine` matches the stored product.
const SeededProduct kProducts[] = {{"P1", "原子筆", "B1"}, {"P2", "墨水", "B2"}, {"P3", "便條紙", "B3"}};

}  // namespace

// Branches must exist before the products, because each product's stock entries name the `shop`
// and `store` oids with a starting quantity: 100 and 50 for the pen.
void DocumentFormsTest::seed() {
  shop = addBranchByRequest(big5("門市"), "S");
  store = addBranchByRequest(big5("倉庫"), "W");
  int32_t category = addCategoryByRequest(big5("文具"));
  pen = addProductByRequest("P1", big5("原子筆"), category, {{shop, 100, 0}, {store, 50, 0}}, "B1");
  ink = addProductByRequest("P2", big5("墨水"), category, {{shop, 10, 0}, {store, 0, 0}}, "B2");
  pad = addProductByRequest("P3", big5("便條紙"), category, {{shop, 1, 0}, {store, 0, 0}}, "B3");
}

// `EXPECT_EQ` rather than `ASSERT_EQ`, so the test continues and still gets a value back. On
// failure the server's message is attached to the report.
static DocumentFormsTest::Stored stored(const InsertedDocument& answer) {
  EXPECT_EQ(answer.outcome, InsertedDocument::stored) << answer.message;
  return {answer.oid, answer.number};
}

DocumentFormsTest::Stored DocumentFormsTest::storeGoodsIn(int32_t branch, const std::string& remark,
                                                          const std::vector<DocumentItem>& items) {
  PO po;
  po.remark = remark.c_str();
  po.transDate = dbDateTime(forms::currentTime());
  po.employee = dbReference<Employee>(currentEmployee.oid);
  po.branch = dbReference<Branch>(branch);
  return stored(insertGoodsIn(*admin, po, items));
}

DocumentFormsTest::Stored DocumentFormsTest::storeGoodsOut(int32_t branch, const std::string& remark,
                                                           const std::vector<DocumentItem>& items) {
  SO so;
  so.remark = remark.c_str();
  so.transDate = dbDateTime(forms::currentTime());
  so.employee = dbReference<Employee>(currentEmployee.oid);
  so.branch = dbReference<Branch>(branch);
  return stored(insertGoodsOut(*admin, so, items));
}

DocumentFormsTest::Stored DocumentFormsTest::storeTransfer(int32_t from, int32_t to,
                                                           const std::vector<DocumentItem>& items) {
  Shift shift;
  shift.transDate = dbDateTime(forms::currentTime());
  shift.employee = dbReference<Employee>(currentEmployee.oid);
  shift.from = dbReference<Branch>(from);
  shift.to = dbReference<Branch>(to);
  return stored(insertTransfer(*admin, shift, items));
}

int32_t DocumentFormsTest::storeCorrection(int32_t branch, int32_t product, int32_t quantity) {
  Stock stock;
  stock.transDate = dbDateTime(forms::currentTime());
  stock.employee = dbReference<Employee>(currentEmployee.oid);
  stock.branch = dbReference<Branch>(branch);
  stock.product = dbReference<Product>(product);
  stock.quantity = quantity;
  // Corrections have no dedicated insert helper. The `Stock` record is serialized into a payload
  // and sent as a generic insert of kind `kStock`, and the new oid comes back in `answer.first`.
  PayloadWriter body;
  writeRecord(stock, body);
  InsertAnswer answer = requestInsert(*admin, kinds::kStock, body);
  EXPECT_TRUE(answer.accepted());
  return answer.first;
}

void DocumentFormsTest::voidByAdmin(const char* kind, int32_t oid) {
  EXPECT_EQ(requestDelete(*admin, kind, oid, currentEmployee.oid).result, DeleteResult::done);
}

// Searches the product's lines for the one at `branch`. With no such line it records a non-fatal
// failure and returns 0.
int32_t DocumentFormsTest::stockAt(int32_t product, int32_t branch) {
  for (const Line& line : productLines(product)) {
    if (line.branch == branch) return line.quantity;
  }
  ADD_FAILURE() << "no stock line of product " << product << " at branch " << branch;
  return 0;
}

// Row 0 is the title row and is skipped, so a grid with 3 rows yields 2 texts from column `col`.
std::vector<std::string> DocumentFormsTest::column(const forms::StringGrid& grid, int col) {
  std::vector<std::string> texts;
  for (int r = 1; r < grid.rowCount(); ++r) texts.push_back(grid.cell(col, r));
  return texts;
}

// `r` is a 1-based grid row, so it indexes `editor.lines` at `r - 1`. `showLines` redraws the grid
// from `lines`. A product that is not one of the three seeded ones leaves the editor unchanged.
void DocumentFormsTest::putLine(TDocumentEditorForm& editor, int r, int32_t product, const std::string& quantity) {
  const int32_t oids[] = {pen, ink, pad};
  for (int i = 0; i < 3; ++i) {
    if (oids[i] != product) continue;
    editor.lines[static_cast<size_t>(r) - 1] =
        DocumentLine{product, kProducts[i].barcode, kProducts[i].id, big5(kProducts[i].name), quantity};
    editor.showLines();
    return;
  }
  ADD_FAILURE() << "not a seeded product: " << product;
}

// Inside this void helper, `ASSERT_TRUE` only returns from `screenshot`, not from the test. The
// extra copy goes to the environment folder, created first with `mkpath`, and its result is not
// checked.
void DocumentFormsTest::screenshot(QWidget& form, const std::string& name) {
  std::string path = name + ".png";
  ASSERT_TRUE(forms::renderToPng(form, path));
  if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
    QDir().mkpath(shots);
    forms::renderToPng(form, std::string(shots) + "/" + path);
  }
}

// Gives an empty string when the shown form had no labels. Otherwise it gives the first label.
std::string DocumentFormsTest::messageOf(const forms::ShownForm& shown) {
  return shown.labels.empty() ? std::string() : shown.labels.front();
}

}  // namespace varnel::test
