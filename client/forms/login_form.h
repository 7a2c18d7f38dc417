#pragma once
// The login dialog: the employee's id and password (both upper-cased as typed,
// the password masked, each bounded in Big5 bytes as the employee editor
// bounds it, so the server reads any login it sends), the server's address
// kept in "clientLogin.cfg", and the volume serial of this PC. Login F2
// checks that neither text is blank, writes the settings file and gives 1;
// Esc gives 2; "伺服器設定" edits the address. The main window takes
// serverIp, serverPort, diskSerial and the two texts as typed.
//
// With no settings file the administrator's id and first-run password are
// pre-filled and the help index is opened. A port line that is not a port is
// reported on the first show and 8001 is used.

#include <functional>
#include <optional>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

class TEmployeeLoginForm : public forms::Form {
 public:
  // Reads the settings file of the working directory and the volume serial of
  // startupDir.
  TEmployeeLoginForm(QWidget* owner, const std::string& startupDir);

  void loginActionExecute();
  void exitActionExecute() { setModalResult(2); }
  void serverButtonClick();
  void helpActionExecute();
  void passwordKeyPress(int& key);

  std::string serverDomain;
  std::string serverIp;
  int serverPort = 8001;
  int32_t diskSerial = 0;  // absolute volume serial of startupDir's file system

  // Unattended start: on the first show, put these texts in (when given) and
  // press login once.
  struct AutoLogin {
    std::optional<std::string> id, password;  // Big5
  };
  std::optional<AutoLogin> autoLogin;
  // Shows a message of this dialog; a message box by default.
  std::function<void(const std::string& big5Text)> tell;

  forms::Label* picture;
  forms::Label* idLabel;
  forms::Edit* id;
  forms::Label* passwordLabel;
  forms::Edit* password;
  forms::Button* loginButton;
  forms::Button* exitButton;
  forms::Button* serverButton;
  forms::Action* loginAction;
  forms::Action* exitAction;
  forms::Action* helpAction;

 private:
  void readSettings();
  void FormShow();

  std::string startupDir_;
  bool portRefused_ = false;  // reported once, on the first show
};

}  // namespace varnel
