#pragma once
// The server's own two dialogs: the warning confirmation asked before a
// restore replaces the database, and the about box shown when the program
// closes. The message box and the yes/no question are the shared ones of
// platform/forms/dialog_helpers.h.
//
// Unattended runs (no display, or a --screenshot run) must never wait for a
// person: once setUnattendedNotice() installs a notice, AskWarning answers No
// and the about box is not shown; what they would say goes to the notice
// instead (the server's log and the standard error stream).

#include <functional>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

// The warning question ("警告信息"). F4 gives 1 while the Yes button is shown;
// Esc gives 2. With the Yes button hidden the form is a plain warning with the
// single button "關閉 Esc" and F4 does nothing.
class TWarningForm : public forms::Form {
 public:
  explicit TWarningForm(QWidget* owner);

  forms::Label* msg;
  forms::Button* YesButton;  // hidden unless the caller asks for it
  forms::Button* NoButton;
  forms::Action* YesAction;
  forms::Action* noAction;

 private:
  void FormShow();
};

// True only when the user confirmed with Yes (F4 or the Yes button). showYes
// false: a plain warning, always false. Unattended: false, and the message
// goes to the notice.
bool AskWarning(const std::string& message, QWidget* owner, bool showYes);

// The about box ("關於我們"): the caller sets title and version; the two link
// labels open the maker's contact page and web site.
class TAboutForm : public forms::Form {
 public:
  explicit TAboutForm(QWidget* owner);

  forms::Label* title;
  forms::Label* version;
  forms::Label* Image1;  // the logo
  forms::Label* Label4;
  forms::Label* email;
  forms::Label* Label6;
  forms::Label* website;
  forms::Button* Button1;
  forms::Action* closeAction;

 private:
  void websiteClick();
  void emailClick();
};

// An option of the command line the program refused (UTF-8, as its line on
// the standard error stream says it), shown in a message box for a person
// who may not see that stream; a character with no Big5 form shows as "?".
// Unattended, nothing: the line says it.
void showRefusedOption(const std::string& utf8Refusal);

// The maker's addresses behind the about box's links.
inline constexpr const char* kMakerWebsite = "https://varnel.example.com/";
inline constexpr const char* kMakerContactPage = "https://varnel.example.com/contact";

// The version line of the server's about box.
std::string serverVersionText();

// Shows the about box with the program's caption as its title; unattended,
// only tells the notice.
void showServerAbout(const std::string& programCaption, QWidget* owner);
// What the about box says, told to the notice only (when there is one); for a
// close that nobody may be there to answer.
void tellServerAbout(const std::string& programCaption);

// Unattended mode: a notice (Big5 text) replaces every dialog that would wait
// for a person. Null returns to showing them.
using UnattendedNotice = std::function<void(const std::string& big5Text)>;
void setUnattendedNotice(UnattendedNotice notice);
bool runningUnattended();
// Tells the notice, when there is one; returns whether there was.
bool tellUnattended(const std::string& big5Text);

}  // namespace varnel
