/*
 * Builds the product list screen: a top action panel with insert, change, delete, close and print
 * actions, a search panel with barcode, id and name edits, a category combo and paging controls,
 * and a sortable multi-select grid whose rows are held by products_. fetchPage is the path every
 * view change takes: it turns the search inputs into a condition, requests the page at startOffset
 * for branchSelector, and refills the grid, the count labels and the paging buttons. startOffset
 * and pageStep are the paging state that searching, paging, the editor's stepping and deleting all
 * share. categoryOids must be filled by reloadCategories before an insert or change converts an
 * editor's category choice. setUpProductList prepares the list at login, and productActionExecute
 * shows it for maintenance.
 */
#include "client/forms/product_list_form.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "client/forms/help_pages.h"
#include "client/forms/product_form.h"
#include "client/requests/product_requests.h"
#include "client/models/product_search.h"
#include "client/models/employee_rights.h"
#include "client/preview/print_preview_form.h"
#include "client/requests/list_request.h"
#include "client/requests/reply_texts.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"
#include "records/employee.h"

namespace varnel {
namespace {

using forms::Button;
using forms::Label;

}  // namespace

namespace {

// Cells in grid column order (object id, barcode, id, name, stock); products_ uses this to fill
// each grid row.
std::vector<std::string> productCells(const ProductListRow& p) {
  return {std::to_string(p.oid), p.barcode, p.id, p.name, std::to_string(p.stock)};
}

}  // namespace

// products_ gets only the cell builder here; it is attached to the grid once the grid exists
// further down.
TProductListForm::TProductListForm(QWidget* owner) : Form(owner), products_(productCells) {
  setCaption(big5("貨品列表"));
  setClientSize(1000, 640);
  setFontHeight(15);
  setPlacement(forms::Placement::maximized);

  auto& actions = actionList();
  // The buttons below are bound to these actions, so a click runs the same handler as the shortcut
  // key.
  insertAction = actions.add(big5("加入 F2"), Qt::Key_F2, [this] { insertActionExecute(); });
  updateAction = actions.add(big5("更改 F3"), Qt::Key_F3, [this] { updateActionExecute(); });
  deleteAction = actions.add(big5("刪除 F4"), Qt::Key_F4, [this] { deleteActionExecute(); });
  closeAction = actions.add(big5("關閉 Esc"), Qt::Key_Escape, [this] { closeForm(); });
  printAction = actions.add(big5("列印 F11"), Qt::Key_F11, [this] { printActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1,
                           [this] { openClientHelpPage(startupDir, help_page::product); });

  actionPanel = new forms::Panel(this);
  actionPanel->setBounds(0, 0, 1000, 56);
  actionPanel->setAlign(forms::Align::top);
  // Buttons sit 128 pixels apart (120 wide plus an 8 gap): lefts 8, 136, 264, 392 and 520.
  auto addButton = [this](int left, forms::Action* action) {
    auto* button = new Button(actionPanel);
    button->setBounds(left, 8, 120, 40);
    button->bindAction(action);
    return button;
  };
  insertButton = addButton(8, insertAction);
  updateButton = addButton(136, updateAction);
  deleteButton = addButton(264, deleteAction);
  closeButton = addButton(392, closeAction);
  printButton = addButton(520, printAction);

  searchPanel = new forms::Panel(this);
  searchPanel->setBounds(0, 56, 1000, 80);
  searchPanel->setAlign(forms::Align::top);
  auto addLabel = [this](int left, int top, int width, const char* caption) {
    auto* label = new Label(searchPanel);
    label->setBounds(left, top, width, 26);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setCaption(big5(caption));
    return label;
  };
  // Each search edit turns text to upper case, and Enter in it runs searchKeyPress.
  auto addEdit = [this](int left, int width) {
    auto* edit = new forms::Edit(searchPanel);
    edit->setBounds(left, 8, width, 26);
    edit->setUpperCase(true);
    edit->onKeyPress = [this](int& key) { searchKeyPress(key); };
    return edit;
  };
  addLabel(8, 8, 44, "條碼:");
  barcode = addEdit(56, 130);
  addLabel(190, 8, 44, "編號:");
  id = addEdit(238, 110);
  addLabel(352, 8, 76, "貨品名稱:");
  name = addEdit(432, 180);
  addLabel(616, 8, 44, "類別:");
  category = new forms::ComboBox(searchPanel);
  category->setBounds(664, 8, 150, 26);
  // Changing the category searches from the first row, but productSearchCondition looks at
  // barcode, id and name first, so the category narrows the list only when those three are blank.
  category->onChange = [this] { searchButtonClick(); };
  searchButton = new Button(searchPanel);
  searchButton->setBounds(824, 6, 90, 30);
  searchButton->setCaption(big5("尋找"));
  searchButton->onClick = [this] { searchButtonClick(); };

  totalRecord = new Label(searchPanel);
  totalRecord->setBounds(16, 46, 150, 26);
  displayRecord = new Label(searchPanel);
  displayRecord->setBounds(170, 46, 180, 26);
  previousButton = new Button(searchPanel);
  previousButton->setBounds(360, 44, 90, 30);
  previousButton->setCaption(big5("前頁"));
  // Both page buttons start disabled; fetchPage enables them when an earlier offset or more rows
  // exist.
  previousButton->setEnabled(false);
  previousButton->onClick = [this] { previousButtonClick(); };
  nextButton = new Button(searchPanel);
  nextButton->setBounds(456, 44, 90, 30);
  nextButton->setCaption(big5("後頁"));
  nextButton->setEnabled(false);
  nextButton->onClick = [this] { nextButtonClick(); };

  grid = new forms::StringGrid(this);
  products_.attach(*grid);
  grid->setAlign(forms::Align::client);
  // Row 0 is the title row and data rows start at 1, so a selection top of 0 or a null
  // products_.at(0) means no product.
  grid->setRowCount(1);
  // The barcode, the id and the stock show whole on screen; the name gives way.
  grid->setColumns({{"ID", 1}, {"條碼", 100}, {"編號", 100}, {"名稱", 400, forms::ColumnFit::name}, {"數量", 80}});
  // Any 32-bit stock figure shows whole in the grid's font. In the list's
  // font that is 94 pixels: the columns still add up to no more than 701, so
  // the list prints upright as before.
  grid->setColWidth(kQuantityCol, std::max(80, grid->widthToShow(std::to_string(INT32_MIN))));
  // Stock figures are right-aligned.
  grid->setColumnAlignment(kQuantityCol, Qt::AlignRight);
  grid->setRowSelect(true);
  // Several selected rows feed the multi-row delete; editing and picking use only the top selected
  // row.
  grid->setMultiRowSelect(true);
  grid->setSortable(true);
  grid->onDblClick = [this] { gridDblClick(); };
  // Enter is consumed (key set to 0) and acts as a double click: it edits in maintenance and picks
  // in picker mode.
  grid->onKeyDown = [this](int& key) {
    if (key != Qt::Key_Return) return;
    key = 0;
    gridDblClick();
  };

  // Focus goes to the grid on every show, so Enter or a double click works at once.
  onShow = [this] { FormShow(); };
}

void TProductListForm::FormShow() { grid->setFocus(); }

void TProductListForm::setMode(ListMode mode) {
  mode_ = mode;
  // Hiding the panel alone does not disable F2 to F4; the insert, change and delete handlers also
  // return early outside maintenance.
  actionPanel->setVisible(mode == ListMode::maintenance);
}

bool TProductListForm::fetchPage() {
  // Category item index 0 is the all-categories item, which adds no condition.
  ProductSearchInputs inputs{barcode->text(), id->text(), name->text(), category->itemIndex(), category->text()};
  grid->setCell(kQuantityCol, 0, big5("數量"));
  // The stock column follows branchSelector; the condition is empty when every search input is
  // blank.
  auto page = requestProductPage(*connection, branchSelector, productSearchCondition(inputs), startOffset);
  // A failed request leaves rows, labels and buttons as they were, and only the false return tells
  // the caller.
  if (!page) {
    ShowMessageBox(failureText(page), this);
    return false;
  }
  totalRecord->setCaption(big5("總數: ") + std::to_string(page->total));
  // The row count is taken before the rows are moved into products_.
  const int r = static_cast<int>(page->rows.size());
  products_.show(std::move(page->rows));
  // With no rows nothing is selected and the fixed row is left as is.
  if (r > 0) {
    grid->setFixedRows(1);
    selectRow(1);
  }
  // The sum is computed in 64 bits so a large offset cannot overflow. Example: offset 0, 50 rows,
  // total 120 gives 1-50 with next enabled; offset 100, 20 rows gives last 120, not below 120, so
  // 101-120 with next disabled.
  const int64_t last = int64_t{startOffset} + r;
  std::string shownTo;
  if (last < page->total) {
    shownTo = std::to_string(last);
    nextButton->setEnabled(true);
  } else {
    shownTo = std::to_string(page->total);
    nextButton->setEnabled(false);
  }
  displayRecord->setCaption(big5("顯示: ") + std::to_string(int64_t{startOffset} + 1) + "-" + shownTo);
  // pageStep keeps the largest page seen, so a short last page does not shrink the step: from
  // offset 100 with step 50, previous goes to 50.
  pageStep = std::max(pageStep, r);
  previousButton->setEnabled(startOffset != 0);
  // When everything fits on one page, the id and name edits are cleared, while the barcode and
  // category stay.
  if (!previousButton->enabled() && !nextButton->enabled()) {
    id->setText("");
    name->setText("");
  }
  // Focus is set only while the form shows, because fetchPage also runs before the form is shown,
  // as at login.
  if (showing()) grid->setFocus();
  return true;
}

void TProductListForm::selectRow(int row) {
  // The old selection is cleared first, so after a multi-row selection only this row stays
  // selected.
  grid->clearRowSelection();
  grid->setSelectionCell(kBarcodeCol, row);
  grid->setRowSelected(row, true);
}

std::optional<ProductListRow> TProductListForm::pick(bool* shown) {
  // *shown is set before the decision, so a caller can learn whether a dialog appeared.
  if (shown) *shown = dataRowCount() != 1;
  // Exactly one data row is taken without a dialog; zero or several rows open the list.
  if (dataRowCount() != 1) return choose();
  const ProductListRow* only = products_.at(1);
  if (!only) return std::nullopt;
  return *only;
}

std::optional<ProductListRow> TProductListForm::choose() {
  // Only result 1, set by Enter or a double click on a data row, picks; any other close returns
  // nothing.
  if (showModal() != 1) return std::nullopt;
  const ProductListRow* picked = products_.at(grid->selectionTop());
  if (!picked) return std::nullopt;
  return *picked;
}

bool TProductListForm::reloadCategories() {
  // On a failed request the combo and categoryOids keep their old contents.
  auto rows = listCategories(*connection);
  if (!rows) return false;
  category->clearItems();
  categoryOids.clear();
  // The all item has no oid, so categoryOids[i] belongs to combo item i + 1. Example: categories 7
  // and 9 give items all, 7, 9 and categoryOids {7, 9}.
  category->addItem(big5("所有"));
  for (const auto& row : *rows) {
    categoryOids.push_back(row.oid);
    category->addItem(row.name);
  }
  category->setItemIndex(0);
  return true;
}

void TProductListForm::searchButtonClick() {
  // A new search starts at the first row; pageStep is kept.
  startOffset = 0;
  fetchPage();
}

void TProductListForm::searchKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  startOffset = 0;
  // Enter in an edit resets the category to all before searching.
  category->setItemIndex(0);
  fetchPage();
}

void TProductListForm::previousButtonClick() {
  // Clamped at 0, so previous from offset 30 with step 50 goes to 0.
  startOffset = std::max(0, startOffset - pageStep);
  fetchPage();
}

void TProductListForm::nextButtonClick() {
  // No bound check here; the button is enabled only when fetchPage found more rows.
  startOffset += pageStep;
  fetchPage();
}

void TProductListForm::gridDblClick() {
  if (mode_ == ListMode::maintenance) {
    updateActionExecute();
  } else if (grid->selectionTop() > 0) {
    setModalResult(1);
  }
}

void TProductListForm::copyCategoriesInto(forms::ComboBox& editorCategory) const {
  // Item 0 (all) is skipped, so editor index i matches categoryOids[i].
  for (int i = 1; i < category->itemCount(); ++i) editorCategory.addItem(category->itemText(i));
  // Qt selects the first item added; a new product starts with none chosen.
  editorCategory.setItemIndex(-1);
}

void TProductListForm::insertActionExecute() {
  if (mode_ != ListMode::maintenance) return;
  // Only the all item is present, so no category exists for a new product.
  if (category->itemCount() <= 1) {
    ShowMessageBox(big5("請先按 [進階設定] 鈕設定貨品類別."), this);
    return;
  }
  TProductForm editor(this);
  editor.connection = connection;
  editor.currentEmployeeOid = currentEmployeeOid;
  editor.startupDir = startupDir;
  // A new product has no neighbours to step to.
  editor.previousButton->setVisible(false);
  editor.nextButton->setVisible(false);
  copyCategoriesInto(*editor.category);
  // The list's filter category n becomes editor item n - 1 as the starting choice.
  if (category->itemIndex() >= 1) editor.category->setItemIndex(category->itemIndex() - 1);
  auto branches = listBranches(*connection);
  if (!branches) {
    ShowMessageBox(failureText(branches), this);
    return;
  }
  std::vector<ProductLine> lines;
  // One line per branch, its two numbers starting at 0.
  for (const ListEntry& b : *branches) lines.push_back(ProductLine{b.name, b.oid, 0, 0});
  editor.setBranchLines(lines);
  // A refused insert reopens the editor with what was entered; only an accepted insert or a cancel
  // leaves the loop.
  while (editor.showModal() == 1) {
    // The editor checked every cell and the category before it closed.
    std::vector<ProductLine> lines = editor.branchLines();
    Product record;
    editor.toRecord(record);
    // toRecord leaves the editor's combo index in the category field; at() turns it into the
    // category oid and would throw for an index outside categoryOids.
    const auto index = static_cast<size_t>(record.category.getOid());
    record.category = dbReference<ProductCategory>(static_cast<oid_t>(categoryOids.at(index)));
    // A new product starts with quantity 0.
    record.quantity = 0;
    InsertAnswer answer = requestInsertProduct(*connection, record, lines);
    if (answer.accepted()) {
      // The current page is fetched again, so the new product appears if the search matches it.
      fetchPage();
      return;
    }
    // The server's refusal text is shown, or the duplicate-barcode text as fallback; then the
    // editor opens again.
    ShowMessageBox(shownRefusal(answer.refusal, big5("無法加入, 條碼不可以相同.")), this);
  }
}

void TProductListForm::updateActionExecute() {
  if (mode_ != ListMode::maintenance) return;
  int t = grid->selectionTop();
  if (t <= 0) {
    ShowMessageBox(big5("沒有選擇資料."), this);
    return;
  }
  // Stepping to the previous or next product is a loop, not nested editors.
  for (;;) {
    const int step = editRow(t);
    if (step == 6) {
      if (t == 1) {
        if (startOffset == 0) return;
        startOffset = std::max(0, startOffset - pageStep);
        if (!fetchPage()) return;
        t = grid->rowCount() - 1;
      } else {
        --t;
      }
    } else if (step == 7) {
      if (t == grid->rowCount() - 1) {
        if (!nextButton->enabled()) return;
        startOffset += pageStep;
        if (!fetchPage()) return;
        t = 1;
      } else {
        ++t;
      }
    } else {
      return;
    }
    // A fetch can bring fewer rows than expected, or none; an index outside the data rows ends the
    // stepping.
    if (t <= 0 || t >= grid->rowCount()) return;
    // The grid selection follows the row being edited.
    selectRow(t);
  }
}

int TProductListForm::editRow(int t) {
  const ProductListRow* shown = products_.at(t);
  if (!shown) return 0;
  const int32_t oid = shown->oid;
  // The product is requested anew by object id, so the editor shows the server's data, not the
  // grid's copy.
  auto product = requestProduct(*connection, oid);
  if (!product) {
    ShowMessageBox(failureText(product, big5("不能更改.")), this);
    return 0;
  }
  const bool lastRow = t == grid->rowCount() - 1;
  TProductForm editor(this);
  // Previous shows when an earlier row or an earlier page exists, next when a later row or page
  // exists.
  editor.previousButton->setVisible(previousButton->enabled() || t > 1);
  editor.nextButton->setVisible(nextButton->enabled() || !lastRow);
  // Without the change right the editor still opens and can step, but cannot save.
  editor.saveAction->setEnabled(updateAction->enabled());
  editor.connection = connection;
  editor.currentEmployeeOid = currentEmployeeOid;
  editor.startupDir = startupDir;
  copyCategoriesInto(*editor.category);
  editor.setBranchLines(product->lines);
  editor.showRecord(product->record());
  auto known = std::find(categoryOids.begin(), categoryOids.end(), product->category);
  // An object id not in categoryOids leaves the editor with no category chosen (-1).
  editor.category->setItemIndex(known == categoryOids.end() ? -1 : static_cast<int>(known - categoryOids.begin()));

  for (;;) {
    const int result = editor.showModal();
    // A step returns before any save.
    if (result == 6 || result == 7) return result;
    if (result != 1) return 0;
    std::vector<ProductLine> lines = editor.branchLines();
    Product record;
    editor.toRecord(record);
    const auto index = static_cast<size_t>(record.category.getOid());
    record.category = dbReference<ProductCategory>(static_cast<oid_t>(categoryOids.at(index)));
    // Quantity is carried over from the fetched product and never taken from the editor.
    record.quantity = product->quantity;
    const UpdateAnswer answer = requestUpdateProduct(*connection, oid, record, lines);
    const UpdateResult status = answer.result;
    // Another user changed the record since it was fetched; the editor closes without a retry.
    if (status == UpdateResult::stale) {
      ShowMessageBox(big5("這記錄已有其他使用者更改了, 不能更改."), this);
      return 0;
    }
    if (status == UpdateResult::done) {
      // Only barcode, id and name are patched in the grid row; no fetch follows, so the stock cell
      // and row order stay.
      products_.change(t, [&](ProductListRow& row) {
        row.barcode = editor.barcode->text();
        row.id = editor.id->text();
        row.name = editor.name->text();
      });
      return 0;
    }
    // Other refusals show their text and reopen the editor with the entered values.
    ShowMessageBox(shownRefusal(answer.refusal, big5("不能更改.")), this);
  }
}

void TProductListForm::deleteActionExecute() {
  if (mode_ != ListMode::maintenance) return;
  const int t = grid->selectionTop();
  if (t <= 0) {
    ShowMessageBox(big5("沒有選擇資料."), this);
    return;
  }
  // One selected row is deleted by its id after a yes/no question; several rows go through the
  // list below.
  if (grid->selectedRowCount() <= 1) {
    const ProductListRow* shown = products_.at(t);
    if (!shown) return;
    // The id is copied for both the question and a refusal message.
    const std::string productId = shown->id;
    if (!AskYesNo(big5("刪除資料編號 '") + productId + big5("' 嗎?"), this)) return;
    DeleteAnswer answer = requestDeleteProduct(*connection, shown->oid);
    if (answer.result != DeleteResult::done) {
      ShowMessageBox(shownRefusal(answer.refusal, big5("無法刪除編號 '") + productId + "'"), this);
      return;
    }
    fetchPage();
    return;
  }
  struct Chosen {
    int32_t oid;
    std::string id;
  };
  std::vector<Chosen> chosen;
  // Rows are collected before any delete, since the final fetch replaces the grid contents.
  for (int r = 1; r < grid->rowCount(); ++r) {
    const ProductListRow* row = products_.at(r);
    if (row && grid->rowSelected(r)) chosen.push_back({row->oid, row->id});
  }
  if (!AskYesNo(big5("刪除 ") + std::to_string(chosen.size()) + big5(" 個資料嗎?"), this)) return;
  // Each delete is tried on its own: a refusal is shown and the rest still run; the page is
  // fetched once at the end.
  for (const auto& row : chosen) {
    DeleteAnswer answer = requestDeleteProduct(*connection, row.oid);
    if (answer.result != DeleteResult::done) {
      ShowMessageBox(shownRefusal(answer.refusal, big5("無法刪除編號 '") + row.id + "'"), this);
    }
  }
  fetchPage();
}

void TProductListForm::printActionExecute() {
  if (dataRowCount() <= 0) {
    ShowMessageBox("No record.", this);
    return;
  }
  TPrintPreviewForm preview(this);
  int widths = 0;
  // All column widths are summed: above 701 prints landscape. Example: 1 + 100 + 100 + 400 + 80 =
  // 681 prints portrait.
  for (int c = 0; c < grid->colCount(); ++c) widths += grid->colWidth(c);
  preview.GmPreview1->setOrientation(widths > 701 ? print::Orientation::landscape : print::Orientation::portrait);
  preview.printHeader(caption(), "", "");
  preview.printGrid(50, 130, *grid, kNameCol);
  preview.showModal();
}

void setUpProductList(TProductListForm& list, ClientSession& connection, const Employee& employee) {
  list.connection = &connection;
  // The four permission words of the employee feed the rights checks.
  const rights::EmployeeRights r{employee.permission, employee.insertPermission, employee.updatePermission,
                                 employee.deletePermission};
  // What the server allows too: the product menu's bit and the word's bit.
  list.insertAction->setEnabled(r.productList() && r.insertProduct());
  list.updateAction->setEnabled(r.productList() && r.updateProduct());
  list.deleteAction->setEnabled(r.productList() && r.deleteProduct());
  list.currentEmployeeOid = employee.oid;
  // Categories load before the first fetch; the result of the reload is not checked.
  list.reloadCategories();
  // Selector 0 shows the total stock from the first row.
  list.branchSelector = 0;
  list.startOffset = 0;
  list.fetchPage();
}

void productActionExecute(TProductListForm& list) {
  list.setMode(ListMode::maintenance);
  // A picker use may have left a branch selector; maintenance needs total stock, so the list is
  // fetched from row one only then, otherwise search, page and selection stay.
  if (list.branchSelector != 0) {
    list.branchSelector = 0;
    list.startOffset = 0;
    list.fetchPage();
  }
  list.showModal();
}

}  // namespace varnel
