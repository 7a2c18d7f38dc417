/*
 * Gives the settings screens two shared bases: a list form showing rows of an oid and texts in a
 * grid under a panel of insert, update, delete and close buttons, and an edit form with save,
 * cancel and help buttons plus helpers that add labelled edits and check their input. insertLoop,
 * updateLoop and deleteLoop run an editor or a question and a request, refetch or store on success
 * and show the server's reason on a refusal. In picker mode the panel is hidden, F2 to F4 do
 * nothing, and a double click or Enter on a data row closes the list with result 1.
 */
#include "client/forms/master_forms.h"

#include "client/forms/client_globals.h"
#include "client/forms/help_pages.h"
#include "client/requests/delete_request.h"
#include "client/requests/reply_texts.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

using forms::Align;
using forms::Button;

namespace {
constexpr int kPanelHeight = 52;
constexpr int kButtonWidth = 104;
constexpr int kButtonHeight = 36;
}  // namespace

TMasterListForm::TMasterListForm(QWidget* owner, ClientSession* connection, const char* caption, int width,
                                 const std::vector<Column>& columns)
    : Form(owner), connection(connection), columns_(columns), rows_([](const Row& row) {
        // Column 0 of a row shows its oid and the texts follow, so text column col is
        // texts[col-1].
        std::vector<std::string> cells{std::to_string(row.oid)};
        cells.insert(cells.end(), row.texts.begin(), row.texts.end());
        return cells;
      }) {
  setCaption(big5(caption));
  setClientSize(width, 460);
  setFontHeight(15);
  setPlacement(forms::Placement::ownerCenter);

  actionPanel = new forms::Panel(this);
  actionPanel->setAlign(Align::top);
  actionPanel->resize(width, kPanelHeight);

  grid = new forms::StringGrid(this);
  rows_.attach(*grid);
  grid->setAlign(Align::client);
  grid->setRowSelect(true);
  grid->setColumns(columns_);
  grid->onDblClick = [this] { gridDblClick(); };
  grid->onKeyDown = [this](int& key) { gridKeyDown(key); };

  auto& actions = actionList();
  // The picker check runs at each press, so a list switched to picker mode later ignores F2 to F4
  // while the actions stay enabled.
  insertAction = actions.add(big5("加入 F2"), Qt::Key_F2, [this] {
    if (!pickerMode()) insertActionExecute();
  });
  updateAction = actions.add(big5("更改 F3"), Qt::Key_F3, [this] {
    if (!pickerMode()) updateActionExecute();
  });
  deleteAction = actions.add(big5("刪除 F4"), Qt::Key_F4, [this] {
    if (!pickerMode()) deleteActionExecute();
  });
  closeAction = actions.add(big5("關閉 Esc"), Qt::Key_Escape, [this] { closeForm(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [] { openSettingHelp(); });

  insertButton = addPanelButton(insertAction);
  updateButton = addPanelButton(updateAction);
  deleteButton = addPanelButton(deleteAction);
  closeButton = addPanelButton(closeAction);
}

Button* TMasterListForm::addPanelButton(forms::Action* action) {
  auto* button = new Button(actionPanel);
  // Buttons sit (52-36)/2 = 8 pixels down the panel; each takes 104 plus a 6-pixel gap, so the
  // fourth starts 330 pixels after the first.
  button->setBounds(nextButtonLeft_, (kPanelHeight - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
  button->bindAction(action);
  button->setFocusPolicy(Qt::NoFocus);  // the keys belong to the grid
  nextButtonLeft_ += kButtonWidth + 6;
  return button;
}

void TMasterListForm::placeAfterButtons(QWidget* control, int width) {
  // A 28-high control at (52-28)/2 = 12 pixels down, 10 pixels after the last button; it also
  // moves the next position on.
  control->setGeometry(nextButtonLeft_ + 10, (kPanelHeight - 28) / 2, width, 28);
  nextButtonLeft_ += width + 10;
}

int TMasterListForm::selectedDataRow() const {
  int row = grid->selectionTop();
  // 0 means no data row: the header is row 0, and an empty list has no fixed row, so any selection
  // then gives 0.
  return (row > 0 && grid->fixedRows() == 1 && row < grid->rowCount()) ? row : 0;
}

void TMasterListForm::setMode(ListMode mode) {
  mode_ = mode;
  actionPanel->setVisible(mode == ListMode::maintenance);
}

int32_t TMasterListForm::rowOid(int row) const {
  const Row* shown = rows_.at(row);
  // A row that rows_ does not hold gives oid 0.
  return shown ? shown->oid : 0;
}

std::string TMasterListForm::rowText(int row, int col) const {
  const Row* shown = rows_.at(row);
  // Column 0 is the oid, so column 1 reads texts[0]; any row or column out of range gives an empty
  // text.
  if (!shown || col < 1 || static_cast<size_t>(col) > shown->texts.size()) return {};
  return shown->texts[static_cast<size_t>(col) - 1];
}

void TMasterListForm::changeRow(int row, std::vector<std::string> texts) {
  rows_.change(row, [&](Row& shown) { shown.texts = std::move(texts); });
}

void TMasterListForm::showRows(const std::vector<Row>& rows) {
  // Titles go into row 0; with no rows the grid keeps no fixed row, so selectedDataRow reports
  // none, otherwise cell (1, 1) is selected.
  for (size_t col = 0; col < columns_.size(); ++col) grid->setCell(static_cast<int>(col), 0, big5(columns_[col].title));
  rows_.show(rows);
  grid->setFixedRows(rows.empty() ? 0 : 1);
  if (!rows.empty()) grid->setSelectionCell(1, 1);
}

void TMasterListForm::fetchFailed(const std::string& refusal) {
  ShowMessageBox(failureText(refusal, big5(master_text::noConnection)), this);
}

int TMasterListForm::requireSelectedRow() {
  int row = selectedDataRow();
  if (row == 0) ShowMessageBox(big5(master_text::noSelection), this);
  return row;
}

void TMasterListForm::cannotChange(const std::string& refusal) {
  ShowMessageBox(failureText(refusal, big5(master_text::cannotChange)), this);
}

void TMasterListForm::insertLoop(forms::Form& editor, const std::function<InsertAnswer()>& send) {
  // Each refusal reopens the editor with what was typed, showing the server's reason or idExists;
  // an accepted insert refetches the list and cancel ends the loop.
  while (editor.showModal() == 1) {
    InsertAnswer answer = send();
    if (answer.accepted()) {
      fetch();
      return;
    }
    ShowMessageBox(shownRefusal(answer.refusal, big5(master_text::idExists)), this);
  }
}

void TMasterListForm::updateLoop(forms::Form& editor, const std::function<UpdateAnswer()>& send,
                                 const std::function<void()>& stored) {
  while (editor.showModal() == 1) {
    UpdateAnswer answer = send();
    // A stale version ends the loop without reopening the editor; done calls stored; any other
    // refusal reopens the editor.
    if (answer.result == UpdateResult::stale) {
      ShowMessageBox(big5(master_text::staleVersion), this);
      return;
    }
    if (answer.result == UpdateResult::done) {
      stored();
      return;
    }
    ShowMessageBox(shownRefusal(answer.refusal, big5(master_text::cannotChange)), this);
  }
}

void TMasterListForm::deleteLoop(int row, const std::string& question, std::string_view kind,
                                 const std::string& refusal) {
  // Nothing is sent unless the user answers yes; success refetches the list, a refusal shows the
  // server's reason or the given text.
  if (!AskYesNo(question, this)) return;
  DeleteAnswer answer = requestDelete(*connection, kind, rowOid(row));
  if (answer.result == DeleteResult::done) {
    fetch();
  } else {
    ShowMessageBox(shownRefusal(answer.refusal, refusal), this);
  }
}

void TMasterListForm::gridDblClick() {
  if (!pickerMode()) {
    updateActionExecute();
  } else if (selectedDataRow() > 0) {
    setModalResult(1);
  }
}

void TMasterListForm::gridKeyDown(int& key) {
  // Enter is consumed only in picker mode, and closes with result 1 only when a data row is
  // selected.
  if (key != Qt::Key_Return || !pickerMode()) return;
  key = 0;
  if (selectedDataRow() > 0) setModalResult(1);
}

TMasterEditForm::TMasterEditForm(QWidget* owner, const char* caption, int width, int height) : Form(owner) {
  setCaption(big5(caption));
  setClientSize(width, height, true);
  setFontHeight(15);
  setPlacement(forms::Placement::ownerCenter);

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [] { openSettingHelp(); });

  saveButton = new Button(this);
  saveButton->bindAction(saveAction);
  cancelButton = new Button(this);
  cancelButton->bindAction(cancelAction);
  helpButton = new Button(this);
  helpButton->bindAction(helpAction);
}

void TMasterEditForm::placeButtons(int left, int top) {
  // Three 110-wide buttons 14 pixels apart: save at left, cancel at left+124 and help at left+248.
  saveButton->setBounds(left, top, 110, kButtonHeight);
  cancelButton->setBounds(left + 124, top, 110, kButtonHeight);
  helpButton->setBounds(left + 248, top, 110, kButtonHeight);
}

forms::Label* TMasterEditForm::addLabel(const char* caption, int left, int top, int width) {
  auto* label = new forms::Label(this);
  label->setBounds(left, top, width, 28);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setCaption(big5(caption));
  return label;
}

forms::Edit* TMasterEditForm::addEdit(const char* label, int top, int labelWidth, int editWidth, bool upperCase) {
  addLabel(label, 16, top, labelWidth);
  auto* edit = new forms::Edit(this);
  // The edit starts 8 pixels after its right-aligned label, e.g. a label width of 100 puts it at x
  // 124.
  edit->setBounds(16 + labelWidth + 8, top, editWidth, 28);
  edit->setUpperCase(upperCase);
  return edit;
}

bool TMasterEditForm::requireText(QWidget* control, const std::string& text, const char* message) {
  // Text of blanks alone counts as missing; the focus goes to the control so the user can type at
  // once.
  if (!trimBlanks(text).empty()) return true;
  ShowMessageBox(big5(message), this);
  control->setFocus();
  return false;
}

bool TMasterEditForm::requireInteger(forms::Edit* edit) {
  // On a parse failure the converter's message is shown and the whole text selected for retyping.
  try {
    parseDecimalInt(edit->text());
    return true;
  } catch (const ConvertError& error) {
    ShowMessageBox(error.what(), this);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
}

// The name is quoted, e.g. "A1" gives 刪除資料 'A1' 嗎?.
std::string askDeleteText(const std::string& name) { return big5("刪除資料 '") + name + big5("' 嗎?"); }

// Reads the namespace-level startupDir, not a member of any form.
void openSettingHelp() { openClientHelpPage(startupDir, help_page::setting); }

}  // namespace varnel
