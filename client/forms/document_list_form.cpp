/*
 * Shows a server-paged list of one document kind: an action panel, a search panel with up to three
 * rows, and a grid. A kind's constructor adds its filters, which are only recorded per row and are
 * laid out when the form shows. A new search, a branch change or a cancel-box click goes back to
 * the first page; Enter in a filter edit re-fetches the current page. fetchPage asks for a page
 * built from the kind's condition and the dates, and changes the grid, labels and paging buttons
 * only after a whole reply arrives. New documents go through enterDocument, which repeats the
 * editor and send loop until the document is stored or the editor is cancelled. Voiding asks first
 * and marks the row only if it still shows the same document.
 */
#include "client/forms/document_list_form.h"

#include <numeric>

#include "client/forms/branch_combo.h"
#include "client/forms/client_globals.h"
#include "client/forms/document_editor_form.h"
#include "client/models/document_list_rules.h"
#include "client/preview/print_preview_form.h"
#include "client/requests/reply_texts.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"
#include "protocol/list_rows.h"

namespace varnel {

using forms::Button;
using forms::Label;

namespace {

// Search rows are 36 apart and controls 28 tall, which leaves an 8-pixel gap; the rows sit at y 4,
// 40 and 76.
constexpr int kRowHeight = 36;
constexpr int kControlHeight = 28;

}  // namespace

TDocumentListForm::TDocumentListForm(QWidget* owner)
    : Form(owner), documents_([this](const DocumentListRow& row) { return rowCells(row); }) {
  setClientSize(1000, 640);
  setFontHeight(16);
  setPlacement(forms::Placement::maximized);

  auto& actions = actionList();
  insertAction = actions.add(big5("加入 F2"), Qt::Key_F2, [this] { insertActionExecute(); });
  updateAction = actions.add(big5("檢視 F3"), Qt::Key_F3, [this] { updateActionExecute(); });
  deleteAction = actions.add(big5("注消 F4"), Qt::Key_F4, [this] { deleteActionExecute(); });
  printAction = actions.add(big5("列印 F11"), Qt::Key_F11, [this] { printActionExecute(); });
  closeAction = actions.add(big5("關閉 Esc"), Qt::Key_Escape, [this] { closeForm(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { openClientHelpPage(startupDir, helpPage); });

  actionPanel = new forms::Panel(this);
  actionPanel->setAlign(forms::Align::top);
  actionPanel->setFixedHeight(56);
  auto actionButton = [this](forms::Action* action) {
    auto* b = new Button(actionPanel);
    b->bindAction(action);
    return b;
  };
  insertButton = actionButton(insertAction);
  updateButton = actionButton(updateAction);
  // The view button starts hidden, and arrangeActionPanel gives hidden buttons no place.
  updateButton->setVisible(false);
  deleteButton = actionButton(deleteAction);
  printButton = actionButton(printAction);
  closeButton = actionButton(closeAction);
  hintLabel = new Label(actionPanel);

  searchPanel = new forms::Panel(this);
  searchPanel->setAlign(forms::Align::top);
  // Three search rows plus margin: 3 * 36 + 8 = 116 pixels.
  searchPanel->setFixedHeight(3 * kRowHeight + 8);

  fromDateLabel = addSearchLabel(0, "日期由");
  fromDate = new forms::DateTimePicker(searchPanel);
  placeInSearchRow(0, fromDate, 130);
  toDateLabel = addSearchLabel(0, "至");
  toDate = new forms::DateTimePicker(searchPanel);
  placeInSearchRow(0, toDate, 130);

  searchButton = new Button(searchPanel);
  searchButton->setCaption(big5("尋找"));
  searchButton->onClick = [this] { searchButtonClick(); };
  placeInSearchRow(2, searchButton, 80);
  previousButton = new Button(searchPanel);
  previousButton->setCaption(big5("上頁"));
  previousButton->setEnabled(false);
  previousButton->onClick = [this] {
    // Steps back one page, stopping at 0: with offset 20 and step 50 the list refetches from 0.
    startOffset = std::max(0, startOffset - pageStep);
    fetchPage();
  };
  placeInSearchRow(2, previousButton, 80);
  nextButton = new Button(searchPanel);
  nextButton->setCaption(big5("下頁"));
  nextButton->setEnabled(false);
  nextButton->onClick = [this] {
    // Steps forward by pageStep, the largest page size seen so far (see fetchPage).
    startOffset += pageStep;
    fetchPage();
  };
  placeInSearchRow(2, nextButton, 80);
  totalRecord = new Label(searchPanel);
  placeInSearchRow(2, totalRecord, 150);
  displayRecord = new Label(searchPanel);
  placeInSearchRow(2, displayRecord, 200);

  grid = new forms::StringGrid(this, "TAdvStringGrid");
  documents_.attach(*grid);
  grid->setAlign(forms::Align::client);
  grid->setRowSelect(true);
  grid->setFontHeight(14);  // the column widths are those of the printed list
  grid->onDblClick = [this] { gridDblClick(); };

  // The layout is done at show time because the kind's constructor adds its filters after this
  // constructor ends.
  onShow = [this] {
    arrangeControls();
    fetchPage();
  };
}

TDocumentListForm::~TDocumentListForm() = default;

// ---- building ----

Label* TDocumentListForm::addSearchLabel(int row, const char* utf8Caption) {
  auto* label = new Label(searchPanel);
  label->setCaption(big5(utf8Caption));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  placeInSearchRow(row, label, 0);
  return label;
}

// Only records the control and its width; placement happens in arrangeSearchPanel. `row` must be
// 0, 1 or 2.
void TDocumentListForm::placeInSearchRow(int row, QWidget* control, int width) {
  searchRows_[row].push_back({control, width});
}

void TDocumentListForm::arrangeSearchPanel() {
  for (int row = 0; row < 3; ++row) {
    int x = 8;
    for (auto [control, width] : searchRows_[row]) {
      // Controls go left to right from x 8 with 8 pixels between them; a width of 0 sizes the
      // control to its size hint plus 4.
      if (width == 0) width = control->sizeHint().width() + 4;  // a label fits its caption
      control->setGeometry(x, 4 + row * kRowHeight, width, kControlHeight);
      x += width + 8;
    }
  }
}

forms::ComboBox* TDocumentListForm::addBranchFilter(const char* utf8Label) {
  branchLabel = addSearchLabel(0, utf8Label);
  branch = new forms::ComboBox(searchPanel);
  setBranches(BranchDirectory());
  branch->setItemIndex(0);
  // Choosing a branch searches again from the first page.
  branch->onChange = [this] { searchButtonClick(); };
  placeInSearchRow(0, branch, 160);
  return branch;
}

forms::Edit* TDocumentListForm::addNumberFilter(const char* utf8Label) {
  idLabel = addSearchLabel(1, utf8Label);
  id = new forms::Edit(searchPanel);
  id->setUpperCase(true);
  placeInSearchRow(1, id, 120);
  bindEnterSearch(id);
  return id;
}

forms::Edit* TDocumentListForm::addTextFilter(const char* utf8Label, bool upperCase) {
  textLabel = addSearchLabel(1, utf8Label);
  textFilter = new forms::Edit(searchPanel);
  textFilter->setUpperCase(upperCase);
  placeInSearchRow(1, textFilter, 160);
  bindEnterSearch(textFilter);
  return textFilter;
}

forms::CheckBox* TDocumentListForm::addCancelFilter() {
  cancel = new forms::CheckBox(searchPanel);
  cancel->setCaption(big5("未注銷"));
  // Checked at start, so the first page asks for active documents only.
  cancel->setChecked(true);
  cancel->onClick = [this] { searchButtonClick(); };
  placeInSearchRow(1, cancel, 90);
  return cancel;
}

void TDocumentListForm::setColumns(const std::vector<Column>& columns) { grid->setColumns(columns); }

void TDocumentListForm::arrangeControls() {
  arrangeActionPanel();
  arrangeSearchPanel();
}

void TDocumentListForm::arrangeActionPanel() {
  int x = 8;
  // Buttons are placed in this fixed order, 118 apart, skipping hidden ones. With four visible,
  // the hint starts at 8 + 4 * 118 + 12 = 492.
  for (Button* b : {insertButton, updateButton, deleteButton, printButton, closeButton}) {
    if (!b->visible()) continue;
    b->setBounds(x, 8, 110, 40);
    x += 118;
  }
  hintLabel->setBounds(x + 12, 8, 420, 40);
}

void TDocumentListForm::bindEnterSearch(forms::Edit* edit) {
  edit->onKeyPress = [this, edit](int& key) {
    if (key != Qt::Key_Return) return;
    // Setting the key to 0 swallows Enter. The fetch keeps the current offset, unlike
    // searchButtonClick. A page the server refused does not throw, so the edit is still cleared in
    // that case.
    key = 0;
    // A refused filter throws here, so the edit keeps its text.
    fetchPage();
    edit->setText({});
  };
}

void TDocumentListForm::searchButtonClick() {
  startOffset = 0;
  fetchPage();
}

DocumentFilter TDocumentListForm::documentFilter(BranchClause clause, const char* textField) const {
  DocumentFilter filter;
  // Each part of the filter is set only when its control exists; with no cancel box, the filter
  // asks for active documents only.
  if (branch) filter.branchOid = branches.oidAt(branch->itemIndex(), true);
  filter.branchClause = clause;
  if (id) filter.numberText = id->text();
  if (textFilter && textField) {
    filter.textField = textField;
    filter.text = textFilter->text();
  }
  filter.activeOnly = !cancel || cancel->checked();
  return filter;
}

// ---- the page ----

void TDocumentListForm::fetchPage() {
  DocumentPageQuery query;
  query.condition = pageCondition();  // a refused filter sends nothing
  query.from = documentDate(fromDate->value()).getStamp();
  query.to = documentDate(toDate->value()).getStamp();
  query.start = startOffset;
  // The reply is read whole before anything is shown, so a failed page keeps
  // the rows the list showed.
  auto page = requestDocumentPage(*connection, documentKind, query);
  if (!page) {
    ShowMessageBox(failureText(page), this);
    return;
  }
  const int32_t shown = static_cast<int32_t>(page->rows.size());
  documents_.show(std::move(page->rows));
  PageLabels labels = pageLabels(page->total, startOffset, shown);
  totalRecord->setCaption(labels.totalRecord);
  displayRecord->setCaption(labels.displayRecord);
  nextButton->setEnabled(labels.nextEnabled);
  previousButton->setEnabled(labels.previousEnabled);
  grid->clearRowSelection();
  // pageStep never shrinks, so a short last page does not shorten the previous and next steps.
  pageStep = std::max(pageStep, shown);
  // The title row is fixed and the first row selected only when the page has rows.
  if (shown > 0) {
    grid->setFixedRows(1);
    grid->setSelectionCell(1, 1);
  }
}

void TDocumentListForm::addTopRow(DocumentListRow document) {
  // A newly stored document goes on top and is selected, without a refetch.
  documents_.insertTop(std::move(document));
  grid->setFixedRows(1);
  grid->setSelectionCell(1, 1);
}

std::string TDocumentListForm::markText(bool voided) { return big5(voided ? kVoidedMark : kActiveMark); }

void TDocumentListForm::setBranches(const BranchDirectory& directory) {
  branches = directory;
  fillBranchCombo(*branch, branches, true);
}

int TDocumentListForm::copyBranchesInto(forms::ComboBox& editorBranch) const {
  // The editor's combo gets the names from branches.names(false). The returned index comes from
  // editorBranchIndex, which is given the current employee's branch and the list's chosen branch.
  for (const std::string& name : branches.names(false)) editorBranch.addItem(name);
  return editorBranchIndex(branches, static_cast<int32_t>(currentEmployee.branch.getOid()), branch->itemIndex());
}

void TDocumentListForm::showBranchOf(forms::ComboBox& editorBranch, int32_t branchOid) const {
  // Fills the combo with the one stored branch and selects it; a branch not in the directory
  // leaves the combo unchanged.
  const int index = branches.indexOf(branchOid, false);
  if (index < 0) return;
  editorBranch.addItem(branches.entries()[static_cast<size_t>(index)].name);
  editorBranch.setItemIndex(editorBranch.itemCount() - 1);
}

void TDocumentListForm::enterDocument(TDocumentEditorForm& editor, const std::function<InsertedDocument()>& send,
                                      const std::function<DocumentListRow(const InsertedDocument&)>& topRow) {
  // Each save sends the document. A refusal shows its message and reopens the editor with its
  // lines kept; cancel (2) ends the loop with nothing sent.
  while (editor.showModal() == 1) {
    InsertedDocument answer = send();
    if (answer.outcome == InsertedDocument::stored) {
      editor.showAsSent();  // the row, the re-show and its slip agree with the server
      addTopRow(topRow(answer));
      editor.id->setText(answer.number);
      editor.setMode(EditorMode::view);
      // The stored document is shown once more in view mode, now with its number, so it can be
      // printed; then the loop ends.
      editor.showModal();
      return;
    }
    ShowMessageBox(answer.message, this);
  }
}

// ---- rows ----

std::optional<TDocumentListForm::RowRef> TDocumentListForm::selectedRow() {
  int top = grid->selectionTop();
  // Row 0 is the title row, so only rows 1 up to rowCount - 1 count as a choice.
  if (top < 1 || top >= grid->rowCount()) {
    ShowMessageBox(big5("請先選擇資料."), this);
    return std::nullopt;
  }
  const DocumentListRow* document = documents_.at(top);
  if (!document) return std::nullopt;
  return RowRef{top, *document};
}

void TDocumentListForm::viewSelected() {
  if (std::optional<RowRef> row = selectedRow()) viewRow(*row);
}

void TDocumentListForm::updateActionExecute() { viewSelected(); }

void TDocumentListForm::gridDblClick() {
  auto [col, row] = grid->cellUnderMouse();
  if (row > 0 && col >= 0) viewSelected();
}

void TDocumentListForm::deleteActionExecute() {
  std::optional<RowRef> row = selectedRow();
  if (!row) return;
  // An already voided document is skipped with no message.
  if (row->document.voided) return;
  if (!AskYesNo(voidQuestion(*row), this)) return;
  // The void is sent with the current employee's oid.
  DeleteAnswer answer = voidDocument(*connection, documentKind, row->document.oid, currentEmployee.oid);
  if (answer.result == DeleteResult::done) {
    // The page may have been fetched anew meanwhile: the row changes only
    // while it still shows this document.
    const DocumentListRow* now = documents_.at(row->row);
    if (now && now->oid == row->document.oid) documents_.change(row->row, [](DocumentListRow& d) { d.voided = true; });
  } else {
    // Shows the server's refusal, or the kind's own text when shownRefusal uses it.
    ShowMessageBox(shownRefusal(answer.refusal, voidRefusal(*row)), this);
  }
}

// ---- printing ----

void TDocumentListForm::printListHeader(TPrintPreviewForm& preview) { preview.printHeader(caption(), "", ""); }

void TDocumentListForm::printActionExecute() {
  // One row or fewer means only the titles are there, so there is nothing to print.
  if (grid->rowCount() <= 1) {
    ShowMessageBox("No record.", this);
    return;
  }
  TPrintPreviewForm preview(this);
  int width = 0;
  for (int c = 0; c < grid->colCount(); ++c) width += grid->colWidth(c);
  // Columns wider than 701 pixels in total print landscape; for example, five columns of 150 give
  // 750.
  if (width > 701) preview.GmPreview1->setOrientation(print::Orientation::landscape);
  printListHeader(preview);
  // The grid prints from 50, 130 on the page; lastLeftColumn is passed to printGrid.
  preview.printGrid(50, 130, *grid, lastLeftColumn);
  preview.showModal();
}

}  // namespace varnel
