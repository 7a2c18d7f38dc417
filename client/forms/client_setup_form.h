#pragma once
// The server-address dialog ("伺服器設定"): the server's IP address, or a
// domain name resolved to one when Enter is pressed in its edit, the port, and
// the volume serial of this PC that an administrator enters in an employee's
// record to bind the employee to it. Save F2 gives 1, cancel Esc gives 2.

#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

class TClientSetupForm : public forms::Form {
 public:
  // startupDir: the folder whose volume serial is shown, and of the help page.
  TClientSetupForm(QWidget* owner, const std::string& startupDir);

  // Enter in the domain edit: a blank name moves the focus to the IP edit; a
  // name that resolves puts its first IPv4 address into the IP edit; one that
  // does not resolve changes nothing. The key is swallowed; other keys type.
  void domainKeyPress(int& key);
  void saveActionExecute();
  void cancelActionExecute() { setModalResult(2); }
  void helpActionExecute();

  forms::Label* noteLabel;
  forms::Label* ipLabel;
  forms::Edit* ip;
  forms::Label* domainLabel;
  forms::Edit* domain;
  forms::Label* portLabel;
  forms::Edit* port;
  forms::Label* hdsnLabel;
  forms::Edit* hdsn;  // read-only
  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* helpButton;
  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* helpAction;

 private:
  std::string startupDir_;
};

}  // namespace varnel
