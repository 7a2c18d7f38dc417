#pragma once
// The product editor ("貨品表格"): a modal dialog that shows one product and
// one row per branch (stock and minimum stock), validates what was typed and
// turns it into a record. It sends nothing but the get of the last changer's
// name: the product list fills the category combo and the branch rows before
// the show, and sends the record after it.
//
// Results: 1 save, 2 cancel, 6 previous row, 7 next row (6 and 7 only while
// their buttons are visible; the list sets that before the show).
//
// The branch grid shows the product's stock lines (setBranchLines): column 0
// the branch's object id, column 1 its name, column 2 its stock (display
// only), column 3 its minimum stock, the only editable column, whose text
// goes back into the line's row as it is typed. A click on that column's
// title sets every row at once.

#include <cstdint>
#include <string>
#include <vector>

#include "channel/string_pool.h"
#include "client/models/screen_modes.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"


namespace varnel {

class TProductForm : public forms::Form {
 public:
  static constexpr int kIdCol = 0;
  static constexpr int kNameCol = 1;
  static constexpr int kStockCol = 2;
  static constexpr int kBoundCol = 3;

  explicit TProductForm(QWidget* owner);

  // Fills the controls (the category is chosen by the caller), then gets the
  // last changer's name through the connection. The editor then edits.
  void showRecord(const Product& product);
  // The record of what was typed: category = the combo's index (the caller
  // maps it), employee = the logged-in employee, lastUpdate = now, version as
  // shown. Texts point into buf until the next call. quantity is untouched.
  void toRecord(Product& product);
  // The stock lines the branch grid shows, their minimum as typed from now on.
  void setBranchLines(const std::vector<ProductLine>& lines);
  // The stock lines with their minimum converted; throws ConvertError naming
  // the first minimum that is not a whole number, with the cursor put on it.
  std::vector<ProductLine> branchLines();

  ClientSession* connection = nullptr;  // borrowed from the main window
  EditorMode mode = EditorMode::insert;  // edit once a stored product is shown: its id may not be emptied
  int32_t currentEmployeeOid = 0;       // written into the record as its last changer
  std::string startupDir;               // help pages

  forms::ComboBox* category;
  forms::Edit* barcode;
  forms::Edit* name;
  forms::Edit* id;
  forms::Edit* description1;
  forms::Edit* description2;
  forms::Edit* employee;
  forms::Edit* lastUpdate;
  forms::Edit* quantity;
  forms::StringGrid* grid;
  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* printButton;
  forms::Button* previousButton;
  forms::Button* nextButton;
  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* printAction;
  forms::Action* helpAction;
  forms::Action* prevAction;
  forms::Action* nextAction;

 private:
  void saveActionExecute();
  void printActionExecute();
  void gridMouseDown(int col, int row);
  void gridDrawCell(int col, int row, bool selected, forms::CellStyle& style);

  void showBranchRow(size_t i);

  // A stock line as the grid shows it, its minimum as typed.
  struct BranchRow {
    ProductLine line;
    std::string boundText;
  };
  std::vector<BranchRow> branchRows_;  // grid row r shows branchRows_[r - 1]
  tarvoBuffer buf;     // texts of the record built by toRecord
  int8_t version = 0;  // of the record shown, sent back unchanged
};

// "<yyyy/MM/dd> HH:MM" of a stamp; the date part is empty and the time
// "00:00" when there is no date.
std::string lastUpdateText(int32_t stamp);

}  // namespace varnel
