#pragma once
// The password change dialog ("更改密碼"): the old password, the new one and
// its confirmation, all masked and upper-cased as typed. OK (the button, or
// Enter in the confirmation) checks that the two new texts match and then has
// the server check the old one through checkOldPassword; a blank new password
// skips that check, and the caller then changes nothing. On result 1
// passwordText holds the new password. Cancel gives 2.
//
// The old-password field is always shown: the server never sends a password,
// so only the server can tell whether the old one is right. When it refuses
// to check (too many failed logins from this address) the dialog shows its
// reason and stays open, never "舊密碼錯誤.".

#include <functional>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

// What the server said of the old password.
struct OldPasswordCheck {
  enum Verdict {
    right,
    wrong,
    refused,  // not checked; reason says why
    failed,   // no answer: the change cannot be made
  };
  Verdict verdict = failed;
  std::string reason;  // refused: the server's text (Big5)
};

class TPasswordForm : public forms::Form {
 public:
  explicit TPasswordForm(QWidget* owner);

  void okButtonClick();
  void oldPasswordKeyPress(int& key);   // Enter moves to the next edit
  void verifyPasswordKeyDown(int& key);  // Enter presses OK

  std::string passwordText;  // out: the new password (Big5)
  // Asks the server whether the old password is right (Big5 text).
  std::function<OldPasswordCheck(const std::string& oldPassword)> checkOldPassword;
  // Shows a message of this dialog; a message box by default.
  std::function<void(const std::string& big5Text)> tell;

  forms::Label* oldLabel;
  forms::Edit* oldPassword;
  forms::Label* newLabel;
  forms::Edit* newPassword;
  forms::Label* verifyLabel;
  forms::Edit* verifyPassword;
  forms::Button* okButton;
  forms::Button* NoButton;
};

}  // namespace varnel
