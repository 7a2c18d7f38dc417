#pragma once
// Line entry of the goods-in, goods-out and transfer editors: the item grid
// driven by Enter, the shared product list as picker, the barcode edit that
// looks a code up and merges it into the lines, and the import of a barcode
// reader's readings. One class, configured by the editor's kind
// (LineEntryConfig) and given the editor's controls (LineEntryControls) and
// lines (client/models/document_lines.h); each editor owns one.
//
// The lines are the data: every change is made to them and then shown in the
// grid (grid row r shows line r - 1), and what the user types into a cell goes
// back into its line at once.
//
// Contract for an editor:
// - Create the grid (title row 0, the product object id in column 0, width 1),
//   the controls and the picker set up by the document list (a picker, its
//   branchSelector the document's branch), then construct a LineEntry and
//   call bind(): it takes the grid's onKeyDown, onSelectCell, onMouseDown,
//   onCellEdited and onDrawCell, the barcode edit's onKeyPress, adds the
//   grid's pop-up item "刪除 (&D)" and shows the lines.
// - Bind the actions and buttons to the public handlers: "Ctrl+A" to
//   insertItemActionExecute, "載入" to readButtonClick, and for goods out F5 to
//   barcodeActionExecute and F7 to idActionExecute.
// - In view mode (`editMode` false) nothing here changes the lines.
// - Column 0 (the hidden object id) and the name column take no cursor and
//   no input, so a typed number can never become a product's object id.
// - Every request goes through the borrowed connection and is sent whole; a
//   failed look-up reads as an unknown barcode ("找不到條碼.").
// - updateTotal() shows the editor's total in totalQuantity by the kind's rule,
//   whole: the label widens to the left and totalLabel moves with it
//   (client/forms/figure_controls.h).
// Everything runs on the UI thread; the picker and the reader's program are
// waited for modally.

#include <cstdint>
#include <functional>
#include <string>

#include "client/models/document_lines.h"
#include "client/requests/read_answer.h"
#include "client/session/client_session.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"


namespace varnel {

class TProductListForm;

// What differs between the three editors.
struct LineEntryConfig {
  enum class Lookup {
    goodsIn,   // "BP" with the document's branch
    goodsOut,  // "BS" with the document's branch
    transfer,  // "BS" with the source branch, "ProductShift" for a product new to the grid
  };
  Lookup lookup = Lookup::goodsIn;
  int quantityCol = 4;                // also the cursor's column after a pick, right-aligned
  int nameCol = 3;                    // the picked name goes here; grey, never selected
  bool trimPickerText = false;        // the cell's text trimmed before it goes to the picker
  bool emptyPickMovesToId = true;     // Enter in column 1 with nothing picked: cursor to column 2
  bool scrollOnLookupAppend = false;  // a line a look-up appends is scrolled into view
  bool realTotalOverAllRows = false;  // total: reals over every row (else whole numbers over lines)
  bool focusBarcodeOnShow = true;     // the editor focuses the barcode edit in edit mode
  bool goodsOutKeys = false;          // F5 and F7
  bool transferChecks = false;        // source differs from destination, destination locked
  // The widths of the quantity and name columns while every text fits them.
  int quantityWidth = 80;
  int nameWidth = 400;

  static LineEntryConfig goodsIn();
  static LineEntryConfig goodsOut();
  static LineEntryConfig transfer();
};

// The editor's controls; borrowed, they live as long as the editor.
struct LineEntryControls {
  forms::Form* form = nullptr;  // owner of the messages
  forms::StringGrid* grid = nullptr;
  forms::Edit* barcode = nullptr;
  forms::Label* stockLeft = nullptr;
  forms::Label* totalQuantity = nullptr;
  forms::Button* saveButton = nullptr;     // Enter in an empty barcode edit moves here
  forms::Button* addItemButton = nullptr;  // Ctrl+A works while it is visible
  forms::ComboBox* from = nullptr;         // transfers: the source branch
  forms::ComboBox* to = nullptr;           // transfers: the destination, locked after the first line
  forms::Label* totalLabel = nullptr;      // "總數:", moving with a total that widens; may be null
};

// How line entry paints a cell: the title row in the fixed colour, the
// current row yellow, the name column light grey, the rest white; black text;
// the quantity column right-aligned.
forms::CellStyle lineEntryCellStyle(const LineEntryConfig& config, int col, int row, int currentRow,
                                    const QColor& fixedColor);

// Shows the lines in the grid by the kind's columns: as many rows as lines
// after the title row, or the one row of line i (grid row i + 1). All the
// lines fit the quantity column to them (fitQuantityColumn); one line does
// when its column would cut it.
void showDocumentLines(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config);
void showDocumentLine(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config, size_t i);
// A quantity cut at its left edge reads as another number (-2,147,483,648
// as 47,483,648), so the quantity column is as wide as its widest text, typed
// or stored, and config.quantityWidth at least. The name column gives the
// width back, so that the columns together stay as wide as with the two
// configured widths (the slip still prints upright) and within the grid; but
// not below the widest name it shows (at most config.nameWidth) nor its
// title: a name that showed whole stays whole. Only then do the columns take
// more, and past the grid's width the grid scrolls sideways.
void fitQuantityColumn(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config);
// The total of the lines as the editor shows it, by the kind's rule.
std::string documentTotalText(const DocumentLines& lines, const LineEntryConfig& config);

class LineEntry {
 public:
  LineEntry(const LineEntryConfig& config, const LineEntryControls& controls, DocumentLines& lines,
            TProductListForm& picker, ClientSession& connection);
  LineEntry(const LineEntry&) = delete;
  LineEntry& operator=(const LineEntry&) = delete;

  void bind();

  // Whether the lines may change (the editor's mode); true by default.
  std::function<bool()> editMode = [] { return true; };
  // Object id of the branch of the look-ups: the document's branch, for
  // transfers the source. Transfers also name the destination.
  std::function<int32_t()> branchOid;
  std::function<int32_t()> destinationOid;
  // Where "data.txt" is deleted and read: the client's start-up folder
  // (startupDir of the program by default).
  std::string startupDir;
  // The reader's program: "IR_Read" in the running program's folder, never
  // the working folder.
  std::string readerProgram;

  int currentRow = 1;  // the highlighted row

  // The handlers.
  void gridKeyDown(int& key);
  void gridSelectCell(int col, int row, bool& canSelect);
  void gridMouseDown(int col, int row);
  void insertItemActionExecute();
  void removeLineClick();
  void barcodeKeyPress(int& key);
  void readButtonClick();
  void barcodeActionExecute();
  void idActionExecute();
  void cellEdited(int col, int row);

  // Adds n of the product with this barcode: to its line, or to a new line.
  // Returns the grid row; refused when the server does not know the barcode
  // (no reason) or refused the look-up (its reason, such as a database file
  // it can no longer write); none when no answer came.
  // Throws ConvertError when the line would pass the range of a whole number.
  ReadAnswer<int> lookupBarcode(const std::string& barcode, int32_t n);
  void updateTotal();
  // Every line anew in the grid.
  void showLines() { showDocumentLines(*ui.grid, lines, config); }

 private:
  // Step 2 of Enter, the barcode edit and the import for transfers.
  bool transferLineAllowed();
  void enterCell();
  // A free row at the end, shown; its grid row.
  int appendRow();
  void scrollToLastRow();
  void focusCell(int col, int row, bool selectText);

  LineEntryConfig config;
  LineEntryControls ui;
  DocumentLines& lines;      // the editor's
  TProductListForm& picker;  // the run's one product list
  ClientSession& connection;
};

}  // namespace varnel
