#pragma once
// The staff-message editor ("員工信息"): writes a new message, changes one's
// own, shows a colleague's and turns it into an answer. It only collects and
// checks; the list sends every request.
//
// Modes (setMode, before the show): insert a new message, edit one's own, or
// view a colleague's (replyButton then answers it: result 1, and the editor
// inserts the answer). Results: 1 save (a non-blank memo) or reply, 2 cancel.
//
// The connection is borrowed from the list for the editor's lifetime.

#include <cstdint>
#include <string>

#include "client/models/screen_modes.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "records/emp_msg.h"

namespace varnel {

class ClientSession;

class TEmpMsgForm : public forms::Form {
 public:
  explicit TEmpMsgForm(QWidget* owner);

  EditorMode mode() const { return mode_; }
  // The save button shows except in view mode, the reply button only there.
  void setMode(EditorMode mode);

  // The record to send: memo text, the picker's date and time, recipient and
  // version; the caller sets `from`. The text stays valid until the next call.
  void toRecord(EmpMsg& record);
  void showRecord(const EmpMsg& record);
  // Turns the shown message into an answer to its sender: date now, from the
  // employee, to the sender (name as the list showed it), the three lines
  // above the memo's text and the caret at the very start; edit mode again.
  void becomeAnswer(const std::string& senderName, int32_t senderOid);

  ClientSession* connection = nullptr;  // borrowed
  int32_t recipientOid = 0;             // 0: everybody
  int8_t messageVersion = 0;

  forms::Edit* from;       // "由員工:", read-only
  forms::Edit* to;         // "至員工:", read-only
  forms::Edit* transTime;  // "時間:", read-only
  forms::DateTimePicker* transDate;  // "日期:", disabled
  forms::Memo* message;    // "信息:"
  forms::Button* searchButton;  // "選擇員工": the recipient picker
  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* printButton;
  forms::Button* replyButton;  // "回覆", hidden unless viewing
  forms::Button* helpButton;

  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* printAction;
  forms::Action* helpAction;

  void saveActionExecute();
  void searchButtonClick();
  void printActionExecute();

 private:
  void FormShow();
  void arrangeButtons();

  std::string messageBuffer_;  // the text handed to the record last built
  EditorMode mode_ = EditorMode::insert;
};

}  // namespace varnel
