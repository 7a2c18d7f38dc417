#pragma once
// The message box, the yes/no question and the one-line text prompt that every
// form of both programs uses, on two small modal forms; and the help-page
// convention of the client. Texts are Big5.

#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

// The question form ("信息"), also the message box with one button.
// Keys: F4 and Y give 1, Esc and N give 7. No has the focus first, so Enter
// right after opening answers No.
class TYesNoForm : public forms::Form {
 public:
  explicit TYesNoForm(QWidget* owner);

  forms::Label* msg;
  forms::Button* YesButton;
  forms::Button* NoButton;
  forms::Memo* Memo1;  // hidden; its first line is the single button's caption
  forms::Action* YesAction;
  forms::Action* NoAction;
  forms::Action* yesKeyAction;  // the bare key Y
  forms::Action* noKeyAction;   // the bare key N
};

// The text prompt ("輸入字串").
class TInputForm : public forms::Form {
 public:
  explicit TInputForm(QWidget* owner);

  forms::Label* msg;
  forms::Edit* inputText;
  forms::Button* YesButton;
  forms::Button* NoButton;
  forms::Action* YesAction;
  forms::Action* NoAction;
  bool allowEmpty = false;  // F4 accepts a blank text only when set

 private:
  void FormShow();
  void YesActionExecute();
  void inputTextKeyPress(int& key);
  void applyUpperCaseRule();
};

// Shows the text with one centred "確定" button and waits; Enter, Esc and F4
// close it.
void ShowMessageBox(const std::string& text, QWidget* owner);

// True only when the user chose Yes (F4, Y, the Yes button). A text shorter
// than 50 bytes sits lower, nearer the buttons. yesFirst gives Yes the focus.
bool AskYesNo(const std::string& text, QWidget* owner, bool yesFirst = false);

// Asks for one line of text. text is shown first and overwritten only when the
// result is true; the text "UpperCase" gives an empty edit that upper-cases
// what is typed. Enter accepts a non-blank text only; F4 accepts a blank one
// too when allowEmpty; Esc gives false.
bool InputText(const std::string& prompt, std::string& text, QWidget* owner, bool allowEmpty = false);

// Makes ShowMessageBox the display of exceptions that reach an event handler's
// boundary. Both programs call it at start.
void useMessageBoxForExceptions();

// The client's help pages: startupDir + "/client_help/" + page, opened only
// when the file exists. Returns whether it was opened.
bool openClientHelpPage(const std::string& startupDir, const std::string& page);

}  // namespace varnel
