#pragma once
// The product list ("貨品列表"): one instance for the whole run, paged and
// searchable, in two modes (mode()); the action panel shows in maintenance
// only.
//
// Maintenance: insert, change (stepping to the previous or next product
// across pages), delete one or several rows, print.
//
// Picker, for the document editors, the stock-correction editor and the
// product report. The contract:
//   1. setMode(picker); set branchSelector and, where the caller's screen
//      says so, startOffset and the barcode or id edit; call fetchPage();
//   2. call pick(): with exactly one data row it takes row 1 without showing
//      anything; otherwise it shows the list modally and, when the user chose
//      a row (Enter or double click on a data row, result 1), takes the top
//      row of the selection;
//   3. use the picked product: object id, barcode, id, name and the stock at
//      the branch the selector names.
// In picker mode F2 to F4 do nothing. The search inputs, page and selection
// stay from one use to the next.
//
// Every request goes through the borrowed connection and is sent whole (see
// product_requests.h). A failed page fetch keeps the rows and says
// "無法連線, 請從新連線.".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/forms/grid_rows.h"
#include "client/models/screen_modes.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"

struct Employee;

namespace varnel {

class TProductListForm : public forms::Form {
 public:
  static constexpr int kOidCol = 0;
  static constexpr int kBarcodeCol = 1;
  static constexpr int kIdCol = 2;
  static constexpr int kNameCol = 3;
  static constexpr int kQuantityCol = 4;

  explicit TProductListForm(QWidget* owner);

  ListMode mode() const { return mode_; }
  // The action panel shows in maintenance only.
  void setMode(ListMode mode);

  // Builds the condition from the search inputs, fetches the page at
  // startOffset and fills the grid and the labels. False when no page came:
  // the rows and labels stay, and the user was told why (the server's text
  // when it refused the search, "無法連線, 請從新連線." when no answer came).
  bool fetchPage();

  // Step 2 of the picker contract; shown tells whether the list was shown.
  std::optional<ProductListRow> pick(bool* shown = nullptr);
  // Step 2 for a caller that always lets the person choose (the product
  // movement report): the list is shown whatever it holds, also when its
  // kept search finds one product.
  std::optional<ProductListRow> choose();
  // The product grid row r shows; null for the title row.
  const ProductListRow* productAt(int row) const { return products_.at(row); }
  // Number of product rows on the page.
  int dataRowCount() const { return grid->rowCount() - 1; }

  // The category combo and categoryOids anew from the server ("所有" first,
  // item 0 selected; the page is not fetched). A failed request keeps them.
  bool reloadCategories();

  void insertActionExecute();
  void updateActionExecute();
  void deleteActionExecute();
  void printActionExecute();

  int pageStep = 0;                      // most rows any fetch showed: the page buttons' step
  ClientSession* connection = nullptr;   // borrowed from the main window
  std::vector<int32_t> categoryOids;     // item i: the category at combo index i + 1
  int32_t branchSelector = 0;            // 0 total stock; +-branch oid: stock at that branch
  int32_t startOffset = 0;               // 0-based index of the page's first row
  int32_t currentEmployeeOid = 0;        // the last changer written by the editor
  std::string startupDir;                // help pages

  forms::Panel* actionPanel;
  forms::Panel* searchPanel;
  forms::Edit* barcode;
  forms::Edit* id;
  forms::Edit* name;
  forms::ComboBox* category;
  forms::Button* searchButton;
  forms::Label* totalRecord;
  forms::Label* displayRecord;
  forms::Button* previousButton;
  forms::Button* nextButton;
  forms::StringGrid* grid;
  forms::Button* insertButton;
  forms::Button* updateButton;
  forms::Button* deleteButton;
  forms::Button* closeButton;
  forms::Button* printButton;
  forms::Action* insertAction;
  forms::Action* updateAction;
  forms::Action* deleteAction;
  forms::Action* closeAction;
  forms::Action* printAction;
  forms::Action* helpAction;

 private:
  void FormShow();
  void searchButtonClick();
  void searchKeyPress(int& key);
  void previousButtonClick();
  void nextButtonClick();
  void gridDblClick();
  // Shows the editor for row t until the user saves, cancels or steps;
  // returns 6 or 7 for a step, 0 otherwise.
  int editRow(int t);
  void selectRow(int row);
  void copyCategoriesInto(forms::ComboBox& editorCategory) const;

  ListMode mode_ = ListMode::maintenance;
  GridRows<ProductListRow> products_;  // the page shown; made with the grid
};

// Login, once the employee is known: the connection, the actions the rights
// allow (the server's own test: the product menu bit and the word's bit), the
// category combo, selector 0 and the first page.
void setUpProductList(TProductListForm& list, ClientSession& connection, const Employee& employee);

// The main window's "貨品管理 F5": maintenance mode, the total stock, shown
// modally; the list stays in memory after it closes.
void productActionExecute(TProductListForm& list);

}  // namespace varnel
