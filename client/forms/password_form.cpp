/*
 * Runs the password change dialog: the constructor builds three masked, upper-casing edits and two
 * buttons, and okButtonClick decides the modal result. Enter walks the old and new edits and
 * presses OK from the confirmation. OK asks the caller's checkOldPassword hook, and the verdict
 * chooses between staying open and closing. Every message goes through tell, so replacing tell
 * redirects them all.
 */
#include "client/forms/password_form.h"

#include "platform/forms/dialog_helpers.h"
#include "platform/big5_text.h"
#include "protocol/text_bounds.h"

namespace varnel {

using forms::Button;
using forms::Edit;
using forms::Label;

TPasswordForm::TPasswordForm(QWidget* owner) : Form(owner) {
  setCaption(big5("更改密碼"));
  setClientSize(360, 210, true);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);
  tell = [this](const std::string& text) { ShowMessageBox(text, this); };

  // Each row puts a right-aligned label at x 20 and its edit at x 140, with the edit capped to
  // text_bounds::kEmployeePassword bytes.
  auto row = [this](Label*& label, Edit*& edit, const char* caption, int top) {
    label = new Label(this);
    label->setBounds(20, top + 4, 110, 24);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setCaption(big5(caption));
    edit = new Edit(this);
    edit->setBounds(140, top, 190, 30);
    edit->setUpperCase(true);
    edit->setPasswordMask(true);
    edit->setByteBound(text_bounds::kEmployeePassword);
  };
  row(oldLabel, oldPassword, "舊密碼:", 20);
  row(newLabel, newPassword, "新密碼:", 62);
  row(verifyLabel, verifyPassword, "確認新密碼:", 104);
  oldPassword->onKeyPress = [this](int& key) { oldPasswordKeyPress(key); };
  // The new password reuses the same handler, so Enter there also just moves on to the
  // confirmation.
  newPassword->onKeyPress = [this](int& key) { oldPasswordKeyPress(key); };
  verifyPassword->onKeyPress = [this](int& key) { verifyPasswordKeyDown(key); };

  okButton = new Button(this);
  okButton->setBounds(60, 156, 110, 36);
  okButton->setCaption(big5("確定"));
  okButton->onClick = [this] { okButtonClick(); };
  NoButton = new Button(this);
  NoButton->setBounds(190, 156, 110, 36);
  NoButton->setCaption(big5("取消"));
  // Cancel sets only the result; passwordText keeps whatever it held.
  NoButton->onClick = [this] { setModalResult(2); };

  setTabOrder({oldPassword, newPassword, verifyPassword, okButton, NoButton});
}

void TPasswordForm::okButtonClick() {
  // The match check comes first, so the server is never asked while the two new texts differ, and
  // the dialog stays open.
  if (newPassword->text() != verifyPassword->text()) {
    tell(big5("兩個新密碼不相同."));
    return;
  }
  // A new password of only blanks skips the server check and still closes with 1, leaving that
  // blank text in passwordText.
  if (!trimBlanks(newPassword->text()).empty()) {
    // With no hook set, the default OldPasswordCheck has verdict failed, so a non-blank change
    // ends with result 2.
    OldPasswordCheck check = checkOldPassword ? checkOldPassword(oldPassword->text()) : OldPasswordCheck{};
    switch (check.verdict) {
      case OldPasswordCheck::right: break;
      case OldPasswordCheck::wrong:
        tell(big5("舊密碼錯誤."));
        // Focus is moved only while the form is on screen, because okButtonClick is public and may
        // run before the show.
        if (showing()) {
          oldPassword->setFocus();
          oldPassword->selectAll();
        }
        return;
      case OldPasswordCheck::refused:
        // The same texts may be tried again once the wait is over.
        tell(check.reason);
        return;
      case OldPasswordCheck::failed:
        tell(big5("密碼無法更改."));
        setModalResult(2);
        return;
    }
  }
  passwordText = newPassword->text();
  setModalResult(1);
}

void TPasswordForm::oldPasswordKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  // Zeroing the key keeps the edit from handling Enter itself.
  key = 0;
  focusNextControl();
}

void TPasswordForm::verifyPasswordKeyDown(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  okButtonClick();
}

}  // namespace varnel
