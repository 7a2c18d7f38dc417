#pragma once
// The staff-message list ("信息列表"): the messages of a date range that
// concern the logged-in employee, a page at a time, with a text filter and
// "只列出自己有關的信息"; beside them the colleagues logged in now. New
// messages (to everybody, or to a colleague by a double click in the online
// grid), view, change and answer through TEmpMsgForm, delete, print.
//
// The server decides what the employee may see, change and delete; the list
// sends the fields the requests carry. The main window's poll may call
// fetchPage() at any tick, also while a question or an editor of this list is
// shown, so every action takes what it needs from its row before any modal
// form, and a stored change patches the row only while it still shows that
// message.
//
// A page request the server refuses shows the server's text; one whose
// exchange fails, or whose reply does not read, shows
// "無法連線, 請從新連線."; both keep the rows shown.
//
// The connection is borrowed from the main window for the form's lifetime.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/forms/grid_rows.h"
#include "client/models/screen_modes.h"
#include "client/requests/message_requests.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"

namespace varnel {

class ClientSession;
class TEmpMsgForm;

class TEmpMsgListForm : public forms::Form {
 public:
  explicit TEmpMsgListForm(QWidget* owner);
  ~TEmpMsgListForm() override;

  // The current page anew with the current filters (startOffset kept).
  void fetchPage();
  void searchButtonClick();  // offset 0, fetch
  void insertActionExecute();
  void updateActionExecute();  // view, change or answer
  void deleteActionExecute();
  void printActionExecute();
  void onlineDblClick();

  // The condition the text filter gives now.
  std::string pageCondition() const;
  // A picker hides the action panel and takes no action.
  void setMode(ListMode mode) {
    mode_ = mode;
    actionPanel->setVisible(mode == ListMode::maintenance);
  }

  ClientSession* connection = nullptr;  // borrowed from the main window
  int32_t startOffset = 0;
  int32_t pageStep = 0;  // the largest page brought so far

  forms::Panel* actionPanel;
  forms::Button* insertButton;
  forms::Button* updateButton;
  forms::Button* deleteButton;
  forms::Button* printButton;
  forms::Button* closeButton;
  forms::Button* helpButton;

  forms::Panel* searchPanel;
  forms::DateTimePicker* fromDate;  // "日期由"
  forms::DateTimePicker* toDate;    // "至"
  forms::Edit* message;             // "信息:", the text filter
  forms::CheckBox* ownMsg;          // "只列出自己有關的信息"
  forms::Button* searchButton;
  forms::Button* previousButton;
  forms::Button* nextButton;
  forms::Label* totalRecord;
  forms::Label* displayRecord;

  forms::StringGrid* grid;    // ID, 日期, 由員工, 至員工, 信息
  forms::StringGrid* online;  // ID, 在線員工

  forms::Action* insertAction;
  forms::Action* updateAction;
  forms::Action* deleteAction;
  forms::Action* printAction;
  forms::Action* closeAction;
  forms::Action* helpAction;

 private:
  // A message row as it stood when an action started.
  struct RowRef {
    int row = 0;
    MessagePage::Row message;
  };
  std::optional<RowRef> selectedRow();
  bool actionsOff() const { return mode_ == ListMode::picker; }
  void filterKeyPress(int& key);
  void gridDblClick();
  // Shows the editor until it is cancelled or its message was accepted as new.
  void sendNewMessages(TEmpMsgForm& editor);
  void newMessageTo(int32_t recipientOid, const std::string& recipientName);
  // The row that holds the message now, or 0.
  int rowOf(int32_t oid) const;

  ListMode mode_ = ListMode::maintenance;

  GridRows<MessagePage::Row> messages_;       // the page shown in grid
  GridRows<MessagePage::Online> colleagues_;  // the colleagues shown in online
};

}  // namespace varnel
