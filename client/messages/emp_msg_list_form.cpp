/*
 * Builds the staff-message list window and runs its actions. The constructor lays out an action
 * panel, a two-row search panel, the online-colleague grid on the right and the message grid, and
 * fetches the first page when the form is shown. fetchPage gathers the filters into a
 * MessagePageQuery, sends it over the borrowed connection and hands the rows to messages_ and
 * colleagues_, which fill grid and online. Insert, view/change/answer and delete read their row
 * through selectedRow, open a modal TEmpMsgForm or question, and send one request each. Then they
 * either patch the shown rows or fetch the page again. Insert, update, delete, print and the
 * online double click return at once in picker mode.
 */
#include "client/messages/emp_msg_list_form.h"

#include <QPalette>
#include <algorithm>

#include "client/forms/client_globals.h"
#include "client/forms/help_pages.h"
#include "client/models/document_list_rules.h"
#include "client/messages/emp_msg_form.h"
#include "client/models/message_rules.h"
#include "client/requests/message_requests.h"
#include "client/requests/reply_texts.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

namespace {

constexpr uint32_t kOnlineColor = 0x80FFFF;  // light yellow, 0x00BBGGRR
// Vertical pitch of the search panel's rows: row r sits at y = 4 + r * 36 with controls 28 high,
// so the panel's 2 * 36 + 8 = 80 pixels hold both rows.
constexpr int kRowHeight = 36;

// Unpacks a value laid out as 0x00BBGGRR: for kOnlineColor 0x80FFFF this gives red 0xFF, green
// 0xFF and blue 0x80.
QColor colorOf(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

namespace {

// Turns a message row into its cells in the grid's column order (ID, date, sender, recipient,
// first line); messages_ is built with it in the constructor.
std::vector<std::string> messageCells(const MessagePage::Row& m) {
  return {std::to_string(m.oid), listDateText(m.transDate), m.fromName, m.toName, m.firstLine};
}

std::vector<std::string> colleagueCells(const MessagePage::Online& o) { return {std::to_string(o.oid), o.name}; }

}  // namespace

// The two row holders get their cell functions here, before attach ties each of them to its grid
// further down.
TEmpMsgListForm::TEmpMsgListForm(QWidget* owner)
    : Form(owner), messages_(messageCells), colleagues_(colleagueCells) {
  setCaption(big5("信息列表"));
  setClientSize(1000, 640);
  setFontHeight(16);
  setPlacement(forms::Placement::maximized);

  auto& actions = actionList();
  insertAction = actions.add(big5("加入 F2"), Qt::Key_F2, [this] { insertActionExecute(); });
  updateAction = actions.add(big5("檢視 F3"), Qt::Key_F3, [this] { updateActionExecute(); });
  deleteAction = actions.add(big5("刪除 F4"), Qt::Key_F4, [this] { deleteActionExecute(); });
  printAction = actions.add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  closeAction = actions.add(big5("關閉 Esc"), Qt::Key_Escape, [this] { closeForm(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [] { openClientHelpPage(startupDir, help_page::message); });

  actionPanel = new forms::Panel(this);
  actionPanel->setAlign(forms::Align::top);
  actionPanel->setFixedHeight(56);
  int buttonLeft = 8;
  // Places the action buttons left to right, 118 pixels apart (110 wide plus an 8-pixel gap), so
  // the six buttons start at x = 8, 126, 244, 362, 480 and 598.
  auto actionButton = [this, &buttonLeft](forms::Action* action) {
    auto* b = new forms::Button(actionPanel);
    b->bindAction(action);
    b->setBounds(buttonLeft, 8, 110, 40);
    buttonLeft += 118;
    return b;
  };
  insertButton = actionButton(insertAction);
  updateButton = actionButton(updateAction);
  deleteButton = actionButton(deleteAction);
  printButton = actionButton(printAction);
  closeButton = actionButton(closeAction);
  helpButton = actionButton(helpAction);

  searchPanel = new forms::Panel(this);
  searchPanel->setAlign(forms::Align::top);
  searchPanel->setFixedHeight(2 * kRowHeight + 8);
  auto label = [this](const char* utf8Caption, int x, int row, int width) {
    auto* l = new forms::Label(searchPanel);
    l->setCaption(big5(utf8Caption));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBounds(x, 4 + row * kRowHeight, width, 28);
    return l;
  };
  auto place = [](QWidget* control, int x, int row, int width) {
    control->setGeometry(x, 4 + row * kRowHeight, width, 28);
  };
  label("日期由", 8, 0, 50);
  fromDate = new forms::DateTimePicker(searchPanel);
  place(fromDate, 66, 0, 130);
  label("至", 200, 0, 24);
  toDate = new forms::DateTimePicker(searchPanel);
  place(toDate, 232, 0, 130);
  label("信息:", 370, 0, 44);
  message = new forms::Edit(searchPanel);
  place(message, 422, 0, 200);
  message->onKeyPress = [this](int& key) { filterKeyPress(key); };
  ownMsg = new forms::CheckBox(searchPanel);
  place(ownMsg, 636, 0, 24);
  // Ticking the box restarts at offset 0 and fetches. The label beside it is a separate control,
  // so its click toggles the box itself and then does the same.
  ownMsg->onClick = [this] { searchButtonClick(); };
  auto* ownLabel = label("只列出自己有關的信息", 660, 0, 180);
  ownLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ownLabel->onClick = [this] {
    ownMsg->setChecked(!ownMsg->checked());
    searchButtonClick();
  };

  searchButton = new forms::Button(searchPanel);
  searchButton->setCaption(big5("尋找"));
  searchButton->onClick = [this] { searchButtonClick(); };
  place(searchButton, 8, 1, 80);
  previousButton = new forms::Button(searchPanel);
  previousButton->setCaption(big5("上頁"));
  previousButton->setEnabled(false);
  previousButton->onClick = [this] {
    // Steps back by pageStep and stops at 0: from offset 30 with pageStep 50 it goes to 0.
    startOffset = std::max(0, startOffset - pageStep);
    fetchPage();
  };
  place(previousButton, 96, 1, 80);
  nextButton = new forms::Button(searchPanel);
  nextButton->setCaption(big5("下頁"));
  nextButton->setEnabled(false);
  nextButton->onClick = [this] {
    // Steps forward by the largest page seen so far; fetchPage enables this button only when
    // pageLabels allows a next page.
    startOffset += pageStep;
    fetchPage();
  };
  place(nextButton, 184, 1, 80);
  totalRecord = new forms::Label(searchPanel);
  place(totalRecord, 280, 1, 150);
  displayRecord = new forms::Label(searchPanel);
  place(displayRecord, 440, 1, 200);

  online = new forms::StringGrid(this);
  colleagues_.attach(*online);
  online->setAlign(forms::Align::right);
  online->setFixedWidth(128);
  online->setRowSelect(true);
  online->setFontHeight(14);
  // The ID column is 1 pixel wide, so the oid is hardly visible on screen.
  online->setColumns({{"ID", 1}, {"在線員工", 100, forms::ColumnFit::name}});
  online->setRowCount(1);
  // Row 0 is the header; every other unselected row is painted yellow.
  online->onDrawCell = [](int, int row, bool selected, forms::CellStyle& style) {
    if (row > 0 && !selected) style.background = colorOf(kOnlineColor);
  };
  QPalette yellow = online->palette();
  yellow.setColor(QPalette::Base, colorOf(kOnlineColor));
  online->setPalette(yellow);
  online->onDblClick = [this] { onlineDblClick(); };

  grid = new forms::StringGrid(this, "TAdvStringGrid");
  messages_.attach(*grid);
  grid->setAlign(forms::Align::client);
  grid->setRowSelect(true);
  grid->setFontHeight(14);
  grid->setSortable(false);
  // The date shows whole on screen; the names and the message give way.
  const forms::ColumnFit name = forms::ColumnFit::name;
  grid->setColumns({{"ID", 1}, {"日期", 80}, {"由員工", 80, name}, {"至員工", 80, name}, {"信息", 460, name}});
  grid->setRowCount(1);
  grid->onDblClick = [this] { gridDblClick(); };

  DateRange range = threeDaysBackRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);

  // The first page is fetched on show, not in the constructor, so the caller can set connection
  // and the mode between construction and show; fetchPage dereferences connection.
  onShow = [this] { fetchPage(); };
}

TEmpMsgListForm::~TEmpMsgListForm() = default;

// ---- the page ----

std::string TEmpMsgListForm::pageCondition() const { return messageCondition(message->text()); }

// Only this resets the offset; fetchPage keeps startOffset, so a poll reloads the page being
// shown.
void TEmpMsgListForm::searchButtonClick() {
  startOffset = 0;
  fetchPage();
}

// Return and Enter are swallowed by setting key to 0. fetchPage reads the filter text before it is
// cleared, so the filter applies to this fetch only; the next fetch (a poll, a page button) runs
// without it. The offset is not reset here.
void TEmpMsgListForm::filterKeyPress(int& key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  key = 0;
  fetchPage();
  message->setText({});
}

void TEmpMsgListForm::fetchPage() {
  MessagePageQuery query;
  // The checkbox travels in the selector's sign: the employee's oid, say 17, is sent as -17 when
  // only their own messages are wanted, else as 17.
  query.selector = ownMsg->checked() ? -currentEmployee.oid : currentEmployee.oid;
  query.from = documentDate(fromDate->value()).getStamp();
  query.to = documentDate(toDate->value()).getStamp();
  query.condition = pageCondition();
  query.start = startOffset;

  // Read whole before anything is shown: a failed page keeps the rows.
  auto page = requestMessagePage(*connection, query);
  if (!page) {
    ShowMessageBox(failureText(page), this);
    return;
  }

  // Counted before the rows are moved into messages_, because page->rows is left in an unspecified
  // state by the move.
  const int32_t dataRows = static_cast<int32_t>(page->rows.size());
  messages_.show(std::move(page->rows));
  std::vector<MessagePage::Online> colleagues = onlineColleagues(page->online, currentEmployee.oid);
  const bool anyColleague = !colleagues.empty();
  colleagues_.show(std::move(colleagues));
  // The fixed header row and a selection are set only when there is a data row; with none, row 1
  // would not exist.
  if (anyColleague) {
    online->setFixedRows(1);
    online->setSelectionCell(1, 1);
  }

  PageLabels labels = pageLabels(page->total, startOffset, dataRows);
  totalRecord->setCaption(labels.totalRecord);
  displayRecord->setCaption(labels.displayRecord);
  nextButton->setEnabled(labels.nextEnabled);
  previousButton->setEnabled(labels.previousEnabled);
  grid->clearRowSelection();
  // pageStep only grows: after pages of 50, 50 and a last one of 12 it stays 50, so "上頁" from the
  // short page steps back a full page.
  pageStep = std::max(pageStep, dataRows);
  if (dataRows > 0) {
    grid->setFixedRows(1);
    grid->setSelectionCell(1, 1);
  }
}

// ---- rows ----

std::optional<TEmpMsgListForm::RowRef> TEmpMsgListForm::selectedRow() {
  // Row 0 is the header, so a top of 0, or a row past the end, means no message is selected. A
  // valid row that messages_ has no entry for returns nothing and shows no box.
  int top = grid->selectionTop();
  if (top < 1 || top >= grid->rowCount()) {
    ShowMessageBox(big5("請先選擇資料."), this);
    return std::nullopt;
  }
  const MessagePage::Row* message = messages_.at(top);
  if (!message) return std::nullopt;
  // RowRef holds the message by value, so the caller keeps reading it as it stood even if a poll
  // reloads the grid.
  return RowRef{top, *message};
}

int TEmpMsgListForm::rowOf(int32_t oid) const {
  return messages_.find([oid](const MessagePage::Row& m) { return m.oid == oid; });
}

void TEmpMsgListForm::gridDblClick() {
  // Only a double click on a data cell opens the message; a click on the header row or outside the
  // cells does nothing.
  auto [col, row] = grid->cellUnderMouse();
  if (row > 0 && row < grid->rowCount() && col >= 0 && col < grid->colCount()) updateActionExecute();
}

// ---- new messages ----

void TEmpMsgListForm::sendNewMessages(TEmpMsgForm& editor) {
  // Each round shows the editor modally, and result 1 means save. A refused insert shows the
  // refusal and shows the editor again with its texts kept, so the user can correct them and
  // retry. Cancel leaves the loop with nothing sent.
  while (editor.showModal() == 1) {
    EmpMsg record;
    editor.toRecord(record);
    record.from = dbReference<Employee>(oid_t(currentEmployee.oid));
    InsertAnswer answer = insertMessage(*connection, record);
    if (answer.accepted()) {
      // The new row goes on top without a page fetch, built from the oid the answer returns
      // (answer.first) and the editor's texts; the whole memo text fills the row's first-line
      // cell.
      messages_.insertTop({answer.first, record.transDate.getStamp(), editor.from->text(), editor.to->text(),
                           editor.message->text()});
      grid->setFixedRows(1);
      grid->setSelectionCell(1, 1);
      return;
    }
    ShowMessageBox(shownRefusal(answer.refusal, big5("無法加入.")), this);
  }
}

// A recipientOid of 0 leaves the editor's recipient at its default 0 (everybody) and its "to" box
// empty.
void TEmpMsgListForm::newMessageTo(int32_t recipientOid, const std::string& recipientName) {
  TEmpMsgForm editor(this);
  editor.from->setText(currentEmployeeName);
  editor.connection = connection;
  if (recipientOid != 0) {
    editor.recipientOid = recipientOid;
    editor.to->setText(recipientName);
  }
  sendNewMessages(editor);
}

void TEmpMsgListForm::insertActionExecute() {
  if (actionsOff()) return;
  newMessageTo(0, {});
}

void TEmpMsgListForm::onlineDblClick() {
  if (actionsOff()) return;
  auto [col, row] = online->cellUnderMouse();
  // Same guard as gridDblClick: only a data cell of the online grid starts a message.
  if (row < 1 || row >= online->rowCount() || col < 0 || col >= online->colCount()) return;
  // Taken at the click: a poll may reload the grid while the editor is shown.
  const MessagePage::Online* colleague = colleagues_.at(row);
  if (!colleague) return;
  const MessagePage::Online chosen = *colleague;
  newMessageTo(chosen.oid, chosen.name);
}

// ---- view, change, answer ----

void TEmpMsgListForm::updateActionExecute() {
  // Checking updateButton's state also guards the F3 key and the grid's double click, which both
  // land here.
  if (actionsOff() || !updateButton->enabled()) return;
  std::optional<RowRef> row = selectedRow();
  if (!row) return;

  TEmpMsgForm editor(this);
  editor.connection = connection;
  editor.from->setText(row->message.fromName);
  editor.to->setText(row->message.toName);
  // The full record is fetched from the server, because the grid row holds only names and a first
  // line; when that fails the editor is never shown.
  auto stored = requestMessage(*connection, row->message.oid);
  if (!stored) {
    ShowMessageBox(failureText(stored, big5("無法更改.")), this);
    return;
  }
  const EmpMsg& shown = stored->record;
  editor.showRecord(shown);

  // The stored sender decides: the employee's own message opens for editing, anyone else's opens
  // read-only with the reply button.
  if (int32_t(shown.from.getOid()) == currentEmployee.oid) {
    editor.setMode(EditorMode::edit);
    // Same retry pattern as a new message. A stale result ends at once, because another user
    // changed the record; done patches the row; any other result shows the refusal and reopens the
    // editor with its texts.
    while (editor.showModal() == 1) {
      EmpMsg record;
      editor.toRecord(record);
      record.from = dbReference<Employee>(oid_t(currentEmployee.oid));
      UpdateAnswer answer = updateMessage(*connection, row->message.oid, record);
      UpdateResult result = answer.result;
      if (result == UpdateResult::stale) {
        ShowMessageBox(big5("這記錄已有其他使用者更改了, 不能更改."), this);
        return;
      }
      if (result == UpdateResult::done) {
        // A poll may have reloaded the page meanwhile: only the row that
        // still shows this message changes.
        messages_.change(rowOf(row->message.oid), [&](MessagePage::Row& shown) {
          // The row's date and sender stay as listed; only the recipient and the text change.
          shown.toName = editor.to->text();
          shown.firstLine = editor.message->text();
        });
        return;
      }
      ShowMessageBox(shownRefusal(answer.refusal, big5("不能更改.")), this);
    }
    return;
  }

  // Result 1 here can only come from the reply button. becomeAnswer then switches the editor to
  // edit mode with the sender as recipient, and sendNewMessages inserts the answer as a new
  // message.
  editor.setMode(EditorMode::view);
  if (editor.showModal() != 1) return;
  editor.becomeAnswer(row->message.fromName, int32_t(shown.from.getOid()));
  sendNewMessages(editor);
}

// ---- delete ----

void TEmpMsgListForm::deleteActionExecute() {
  if (actionsOff()) return;
  // Taken before the question: a poll may reload the page while it is shown.
  std::optional<RowRef> row = selectedRow();
  if (!row) return;
  if (!AskYesNo(big5("刪除給予 '") + row->message.toName + big5("' 的信息嗎?"), this)) return;
  DeleteAnswer answer = deleteMessage(*connection, row->message.oid, currentEmployee.oid);
  // A successful delete reloads from offset 0 rather than dropping one row, so the rows, totals
  // and page buttons all come from the server again.
  if (answer.result == DeleteResult::done) {
    startOffset = 0;
    fetchPage();
  } else {
    ShowMessageBox(shownRefusal(answer.refusal, big5("無法刪除給予 '") + row->message.toName + big5("' 的信息")), this);
  }
}

// ---- print ----

void TEmpMsgListForm::printActionExecute() {
  if (actionsOff()) return;
  // Row 0 is the header, so a row count of 1 or less means no messages are listed.
  if (grid->rowCount() <= 1) {
    ShowMessageBox("No record.", this);
    return;
  }
  TPrintPreviewForm preview(this);
  int width = 0;
  for (int c = 0; c < grid->colCount(); ++c) width += grid->colWidth(c);
  // The columns start at 1 + 80 + 80 + 80 + 460 = 701 pixels, which prints portrait; the page
  // turns landscape only when the columns have grown past that.
  if (width > 701) preview.GmPreview1->setOrientation(print::Orientation::landscape);
  preview.printHeader(companyName, caption(), "");
  preview.printGrid(50, 130, *grid, 6);
  preview.showModal();
}

}  // namespace varnel
