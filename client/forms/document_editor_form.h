#pragma once
// The base of the three line-carrying document editors (goods in, goods out,
// transfers). An editor only shows a document, collects lines and validates;
// its list builds and sends every request but two: the name of the employee
// of a stored document and the lines of a stored document, which the editor
// fetches itself (report forms open the goods-out editor on their own).
//
// Modes (setMode, before the show): a new document's editor inserts; a stored
// document is shown in view mode and cannot change. The save button shows
// only while inserting.
//
// The editor keeps its item lines in `lines` (client/models/document_lines.h);
// the grid shows them and the line entry changes them.
//
// Every figure shows whole, stored or typed: the quantity column widens to
// its widest text (fitQuantityColumn, line_entry.h), and the total label to
// the left, "總數:" moving along (client/forms/figure_controls.h).
//
// Contract for a kind (a subclass):
// - In its constructor, after this one: the caption, its header controls
//   (branch or source and destination, remark), the captions that differ, and
//   `documentKind`; then finishGrid().
// - headerChecks() runs the checks of saving that come before the first-line
//   check, in the kind's order, showing its message and returning false on
//   the first that fails.
// - applyKindMode() sets what differs between the modes.
//
// Saving (saveActionExecute), while inserting: headerChecks(); the first free
// row must not be the first row ("請先輸入貨品."); every quantity of the lines
// before it must convert as the request converts it (lineQuantity), else the
// conversion error is shown with the cursor on the cell and the editor stays;
// then the lines are cut at the first free row (lines after a gap are
// dropped), the total recomputed and the editor closed with 1.
//
// The connection is borrowed from the opener for the editor's lifetime.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/requests/document_requests.h"
#include "client/forms/line_entry.h"
#include "client/models/document_lines.h"
#include "client/models/screen_modes.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"

namespace varnel {

class ClientSession;

class TDocumentEditorForm : public forms::Form {
 public:
  ~TDocumentEditorForm() override;

  EditorMode mode() const { return mode_; }
  // Insert or view; the save button shows only while inserting.
  void setMode(EditorMode mode);
  bool editMode() const { return mode_ != EditorMode::view; }

  // The line entry of the grid (line_entry.h), made once the connection is
  // given and the product list exists; null before.
  LineEntry* lineEntry();

  // The lines of a stored document, shown; the title row becomes fixed when
  // any line arrived. A request the server refused shows its text, one that
  // got no answer "無法連線, 請從新連線."; both keep the lines. Returns
  // whether it succeeded.
  bool loadLines(int32_t oid);
  // Every line anew in the grid.
  void showLines();
  // The employee's name into `employee`; unchanged when it cannot be fetched.
  void showEmployee(int32_t employeeOid);
  void updateTotal();  // by the kind's rule (line_entry.h)
  // The total as totalQuantity shows it.
  std::string totalText() const;

  // The lines that count (those before the first free row), and their
  // quantities as sent.
  int lineCount() const { return static_cast<int>(lines.lineCount()); }
  // Throws ConvertError for a quantity that does not convert (saving checked them).
  std::vector<DocumentItem> documentItems() const { return lines.items(); }
  // Once the server stored the document: the lines and the total as they
  // were sent (a typed "2.7" went out as 2), not as typed.
  void showAsSent();
  // The grid row of the first free line; rowCount() when every row is a line.
  int firstFreeRow() const { return static_cast<int>(lines.firstFree()) + 1; }

  DocumentLines lines;  // grid row r shows lines[r - 1]
  static constexpr int kBarcodeCol = 1;  // every kind's grid

  ClientSession* connection = nullptr;  // borrowed
  int32_t branchOid = 0;               // the document's branch (goods in, goods out), for look-ups

  forms::Label* idLabel;
  forms::Edit* id;                     // the document number; disabled
  forms::Label* transDateLabel;
  forms::DateTimePicker* transDate;    // disabled; date and time
  forms::Label* employeeLabel;
  forms::Edit* employee;               // read-only, grey
  // Goods in and goods out: the document's branch and the remark (null in a
  // transfer, which has its source and destination instead).
  forms::Label* branchLabel = nullptr;
  forms::ComboBox* branch = nullptr;   // the list's branches without "所有"
  forms::Label* remarkLabel = nullptr;
  forms::Edit* remark = nullptr;
  forms::Label* barcodeLabel;
  forms::Edit* barcode;                // upper case
  forms::Button* readButton;           // "載入": the barcode reader
  forms::Label* stockLeft;
  forms::Label* totalLabel;
  forms::Label* totalQuantity;
  forms::StringGrid* grid;
  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* printButton;
  forms::Button* addItemButton;

  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* printAction;
  forms::Action* insertItemAction;     // "Ctrl+A"
  forms::Action* helpAction;

 protected:
  // rows: the title row and the empty lines at start.
  TDocumentEditorForm(QWidget* owner, const LineEntryConfig& config, int rows);

  // A right-aligned caption for the control that follows it at (x + width + 4, y).
  forms::Label* addHeaderLabel(const char* utf8Caption, int x, int y, int width = 90);
  // The branch combo and the remark edit on the second header row.
  // remarkBound: the remark's bound in Big5 bytes (protocol/text_bounds.h).
  void addBranchAndRemark(const char* branchCaption, const char* remarkCaption, bool remarkUpperCase,
                          size_t remarkBound);
  // "未選擇分行." when no branch is chosen; the focus goes to the combo.
  bool branchChosen();
  void finishGrid(const std::vector<const char*>& titles, const std::vector<int>& widths);

  // The source and destination combos of a transfer, for the line entry.
  virtual void lineEntryControls(LineEntryControls&) {}
  // The branch of the barcode look-ups; the destination of a transfer.
  virtual int32_t lookupBranch() const { return branchOid; }
  virtual int32_t destinationBranch() const { return 0; }

  virtual bool headerChecks() = 0;
  virtual void applyKindMode(bool edit) = 0;
  virtual void printActionExecute();  // view mode only, unless printInEditMode

  void FormShow();
  // The visible buttons of the bottom row, left to right in creation order.
  void arrangeButtons();
  void saveActionExecute();
  void cancelActionExecute() { setModalResult(2); }

  LineEntryConfig config;
  std::unique_ptr<LineEntry> lineEntry_;  // see lineEntry()
  DocumentKind documentKind = DocumentKind::goodsIn;
  std::string helpPage;
  int printLastLeftColumn = 3;
  bool printInEditMode = false;   // transfers print in both modes

 private:
  EditorMode mode_ = EditorMode::insert;
};

}  // namespace varnel
