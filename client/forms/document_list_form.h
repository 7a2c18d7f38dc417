#pragma once
// The base of the paged list forms of stock documents (goods in, goods out,
// transfers, stock corrections). It owns what they share; each kind adds its
// filters, its columns and its editor.
//
// Contract for a kind (a subclass):
// - In its constructor, after this one: the caption; its filters, by the
//   add...Filter builders (the optional members stay null otherwise) or its own
//   controls put on searchPanel with placeInSearchRow(); setColumns(); the
//   captions that differ; `documentKind`, `helpPage`, `lastLeftColumn`.
// - rowCells() gives the texts a document row shows, column by column.
// - pageCondition() builds the condition from its filters; it throws
//   ConvertError before anything is sent when a filter is not valid.
// - insertActionExecute() opens its editor and sends the new record; on
//   acceptance it calls addTopRow(). viewRow() shows a stored record.
//   voidQuestion()/voidRefusal() give the texts of the void; a kind whose
//   delete differs overrides deleteActionExecute().
//
// The page's documents are kept as typed rows (client/requests/
// document_requests.h) under the grid, which only shows them.
//
// What the base does:
// - fetchPage(): the page request for startOffset and the filters; the grid,
//   "總數: " and "顯示: " labels, page buttons and pageStep. A request the
//   server refuses (its file cannot be written, a search it stopped) shows
//   the server's text; one whose exchange fails, or whose reply is not a
//   whole page, shows "無法連線, 請從新連線."; both keep the rows shown, so a
//   search that did not run never reads as "nothing found".
// - searchButton and the previous and next buttons; Enter in an edit bound by
//   bindEnterSearch() fetches at the current offset, then empties that edit.
// - View and void take the row's document when the action starts, before any
//   question, and write the result to that row. A void sends (kind, object
//   id, currentEmployee.oid) and marks the row voided ("是") on -1.
// - Print: "No record." on an empty list, else the preview of the grid.
// The connection is borrowed from the main window for the form's lifetime.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/forms/grid_rows.h"
#include "client/models/branch_directory.h"
#include "client/models/screen_modes.h"
#include "client/models/document_list_rules.h"
#include "client/requests/document_requests.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"

namespace varnel {

class ClientSession;
class TDocumentEditorForm;
class TPrintPreviewForm;

class TDocumentListForm : public forms::Form {
 public:
  ~TDocumentListForm() override;

  // The row of the list an action works on, taken when the action starts.
  struct RowRef {
    int row = 0;                // grid row
    DocumentListRow document;  // as the row showed it
  };

  void fetchPage();
  void searchButtonClick();  // offset 0, fetch
  ListMode mode() const { return mode_; }
  // A picker hides the action panel.
  void setMode(ListMode mode) {
    mode_ = mode;
    actionPanel->setVisible(mode == ListMode::maintenance);
  }
  // The condition of the next page request, from the filters as they stand.
  // Throws ConvertError when a filter is not valid.
  virtual std::string pageCondition() = 0;

  forms::Panel* actionPanel;
  forms::Button* insertButton;
  forms::Button* updateButton;   // hidden unless the kind shows it
  forms::Button* deleteButton;
  forms::Button* printButton;
  forms::Button* closeButton;
  forms::Label* hintLabel;       // empty unless the kind has a hint

  forms::Panel* searchPanel;
  forms::Label* fromDateLabel;
  forms::DateTimePicker* fromDate;
  forms::Label* toDateLabel;
  forms::DateTimePicker* toDate;
  // Optional filters: null unless the kind added them.
  forms::Label* branchLabel = nullptr;
  forms::ComboBox* branch = nullptr;     // "所有", then the branches of `branches`
  BranchDirectory branches;              // what the branch filter was filled from
  // The branch filter anew from the directory, nothing chosen.
  void setBranches(const BranchDirectory& directory);
  forms::Label* idLabel = nullptr;
  forms::Edit* id = nullptr;             // the document number
  forms::Label* textLabel = nullptr;
  forms::Edit* textFilter = nullptr;     // remark or product id
  forms::CheckBox* cancel = nullptr;     // "未注銷": ticked lists active documents
  forms::Button* searchButton;
  forms::Button* previousButton;
  forms::Button* nextButton;
  forms::Label* totalRecord;
  forms::Label* displayRecord;
  forms::StringGrid* grid;

  forms::Action* insertAction;
  forms::Action* updateAction;
  forms::Action* deleteAction;
  forms::Action* printAction;
  forms::Action* closeAction;
  forms::Action* helpAction;

  ClientSession* connection = nullptr;  // borrowed from the main window
  int32_t startOffset = 0;              // index of the first row shown
  int32_t pageStep = 0;                 // the largest page brought so far

 protected:
  explicit TDocumentListForm(QWidget* owner);

  // ---- building (constructor of a kind) ----
  // A title, a width and a fit: a name column gives way on screen, every
  // other shows its figures and codes whole (forms::ColumnFit).
  using Column = forms::GridColumn;
  static constexpr forms::ColumnFit kName = forms::ColumnFit::name;
  // Titles and widths; column 0 is the object id, column 1 the date.
  void setColumns(const std::vector<Column>& columns);
  // The search panel has three rows: 0 the dates and the branch, 1 the other
  // filters, 2 the search and page buttons and labels. Controls go left to
  // right in the order placed.
  forms::Label* addSearchLabel(int row, const char* utf8Caption);
  // width 0: a label as wide as its caption when the form is shown.
  void placeInSearchRow(int row, QWidget* control, int width);
  forms::ComboBox* addBranchFilter(const char* utf8Label);           // change: search
  forms::Edit* addNumberFilter(const char* utf8Label);               // upper case; Enter
  forms::Edit* addTextFilter(const char* utf8Label, bool upperCase); // Enter
  forms::CheckBox* addCancelFilter();                                // click: search
  // Enter in the edit: the key is swallowed, the page fetched at the current
  // offset, then the edit emptied (kept when the fetch refused a filter).
  void bindEnterSearch(forms::Edit* edit);
  // The document filters as typed; textField names the text filter's field.
  DocumentFilter documentFilter(BranchClause clause, const char* textField) const;

  // ---- what a kind gives ----
  // The texts of a document's row, column by column.
  virtual std::vector<std::string> rowCells(const DocumentListRow& document) const = 0;

  virtual void insertActionExecute() = 0;
  virtual void updateActionExecute();  // viewSelected()
  virtual void deleteActionExecute();  // the void of the selected row
  virtual void printActionExecute();
  virtual void viewRow(const RowRef& row) = 0;
  virtual std::string voidQuestion(const RowRef& row) = 0;
  virtual std::string voidRefusal(const RowRef& row) = 0;
  // Header lines of the printed list; the caption alone by default.
  virtual void printListHeader(TPrintPreviewForm& preview);

  // ---- helpers for a kind ----
  // The selected data row, or nothing after "請先選擇資料.".
  std::optional<RowRef> selectedRow();
  void viewSelected();
  // The new document as row 1; every row moves down by one.
  void addTopRow(DocumentListRow document);
  // The loop of a new goods-in, goods-out or transfer document: the editor
  // is shown until it is cancelled or send() gets the document stored; a
  // refusal shows the server's text (or the channel's failure text) and the
  // editor again. A stored document's lines take the quantities they were
  // sent with; it becomes row 1 (topRow, with the editor's total) and the
  // editor shows it once more, read-only, with its number.
  void enterDocument(TDocumentEditorForm& editor, const std::function<InsertedDocument()>& send,
                     const std::function<DocumentListRow(const InsertedDocument&)>& topRow);
  // The mark column's text: "是" for a voided document, "否" otherwise.
  static std::string markText(bool voided);
  void gridDblClick();  // a data cell under the mouse: viewSelected()
  // Fills an editor's combo with the list's branches (without "所有") and
  // returns the index the editor starts on (editorBranchIndex).
  int copyBranchesInto(forms::ComboBox& editorBranch) const;
  // The branch at an index of an editor's combo that copyBranchesInto filled.
  int32_t editorBranchOid(int index) const { return branches.oidAt(index, false); }
  // The stored document's branch as the only item of an editor's combo,
  // selected; the combo stays empty when no branch of the list matches.
  void showBranchOf(forms::ComboBox& editorBranch, int32_t branchOid) const;

  DocumentKind documentKind = DocumentKind::goodsIn;
  std::string helpPage;      // under client_help
  int lastLeftColumn = 4;    // print: the columns after it right-aligned

 public:
  // Places the panels' controls by their order and captions; the show does it.
  void arrangeControls();

 private:
  void arrangeActionPanel();
  void arrangeSearchPanel();

  std::vector<std::pair<QWidget*, int>> searchRows_[3];  // controls of each search row, left to right, with widths
  GridRows<DocumentListRow> documents_;  // the page shown; row 1 is the newest
  ListMode mode_ = ListMode::maintenance;
};

}  // namespace varnel
