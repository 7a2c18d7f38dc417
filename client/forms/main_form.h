#pragma once
// The client's main window ("Tarvo庫存管理系統 (客戶端 2018) V.3"). On its first
// show it runs the login loop: the login dialog until a login succeeds, then
// the logged-in employee, the actions the rights allow, the status bar, the
// message poll and the branch list. Afterwards it is a board of large buttons
// that open the document lists, the products, the settings menu, the staff
// messages and the branch report. It owns the client's one connection and
// lends it to every form.
//
// The message poll asks every 30 seconds (5 while the staff-message list is
// open) for new messages; it is also how a lost server is noticed, and
// "重新連線" logs in again with the last id and password.
//
// Forms that open from here and are not built yet have their actions with
// captions, keys and rights, and do nothing.
//
// REQUIRES: one at a time, made and used on the user-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/models/branch_directory.h"
#include "client/requests/login_request.h"
#include "client/session/client_session.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/timer.h"

namespace varnel {

class TEmployeeLoginForm;

// Caption of the main window and the login dialog (Big5).
std::string clientWindowCaption();

class TMainForm : public forms::Form {
 public:
  static constexpr int kPollInterval = 30000;         // ms; below the server's 60-second idle limit
  static constexpr int kListOpenPollInterval = 5000;  // ms, while the staff-message list is open
  static constexpr uint32_t kNoticeColor = 0xF0CAA6;  // sky blue, 0x00BBGGRR

  explicit TMainForm(QWidget* owner = nullptr);
  ~TMainForm() override;

  // --- how the program was started (set before the first show)
  // "--login": press login once by itself with these texts (or what the
  // dialog holds); any failure of the login is written to the standard error
  // stream and ends the program with 1.
  struct UnattendedLogin {
    std::optional<std::string> id, password;  // Big5
  };
  std::optional<UnattendedLogin> unattendedLogin;
  // Where the updater "TarvoUpdate" is looked for: the program's own folder.
  std::string updaterDir;
  // Ends the program with the exit code; the default closes the window and
  // leaves the event loop with the code. Tests record it instead.
  std::function<void(int exitCode)> endProgram;
  // Shows a message of the main window: a message box, or during an
  // unattended login the standard error stream.
  void tell(const std::string& big5Text);
  // Runs once the login loop has logged in (a screenshot of the window).
  std::function<void()> onLoggedIn;

  // --- handlers
  void FormShow();  // the login loop; runs on the first show only
  void FormClose(forms::CloseAction& action);
  void helpActionExecute();
  void poActionExecute();
  void soActionExecute();
  void shiftActionExecute();
  void productActionExecute();
  void settingActionExecute();
  void empMsgActionExecute();
  void reportActionExecute();
  void closeActionExecute() { closeForm(); }
  void reconnectButtonClick();
  void passwordActionExecute();
  void Timer1Timer();

  // Loads the branch list into branchDirectory; a failed request leaves it
  // as it was.
  void reloadBranches();
  bool loggedIn() const { return loggedIn_; }

  ClientSession connection;       // the client's one connection
  std::string loginId;            // Big5, of the last login that was sent
  std::string loginPassword;      // Big5; resent by the reconnection
  int32_t diskSerial = 0;         // absolute volume serial, sent at every login
  bool messageNoticeArmed = false;  // one new-message notice per opening of the list
  forms::Form* empMsgListForm = nullptr;  // the open staff-message list, or null
  // Fetches the open staff-message list's current page anew (set by whoever
  // opens the list).
  std::function<void()> refreshMessageList;
  // Shows the staff-message list modally with the poll at its faster pace;
  // refresh fetches its page anew when the poll finds new messages.
  void runMessageList(forms::Form& list, std::function<void()> refresh);

  forms::Label* regName;
  forms::Label* Label2;
  forms::Panel* board;
  forms::Button* helpButton;
  forms::Button* poButton;
  forms::Button* soButton;
  forms::Button* shiftButton;
  forms::Button* productButton;
  forms::Button* settingButton;
  forms::Button* empMsgButton;
  forms::Button* reportButton;
  forms::Button* reconnectButton;
  forms::Button* XiButton2;  // "更改密碼"
  forms::Button* closeButton;
  forms::StatusBar* StatusBar1;
  forms::Timer Timer1;

  forms::Action* helpAction;
  forms::Action* poAction;
  forms::Action* soAction;
  forms::Action* shiftAction;
  forms::Action* productAction;
  forms::Action* settingAction;
  forms::Action* empMsgAction;
  forms::Action* reportAction;
  forms::Action* exitAction;  // "退出 F12"

 private:
  enum class Attempt { loggedIn, again, ended };
  void buildControls();
  Attempt tryLogin(TEmployeeLoginForm& dialog);
  // The one reading of a login's outcome, for the login loop and the
  // reconnection: anything but an acceptance drops the socket and says why
  // (for a refusal the server's reason, else wrongPasswordText, UTF-8); an
  // outdated client runs the updater and ends the program.
  Attempt settleLogin(const LoginAnswer& answer, const char* wrongPasswordText);
  void enableByRights();
  void showEmployeeAndBranch();
  // A -3 reply: the updater, or the message; then the program ends.
  void outdatedClient();
  // The main window's guard before a list that needs branches.
  bool enoughBranches(BranchListUse use);
  void noAnswerMessage();
  // Frees the shared product list when this window made it.
  void freeProductList();

  bool firstShowDone_ = false;
  bool loggedIn_ = false;
  int cleanupId_ = 0;  // the boundary clean-up that empties the connection's send buffer
};

}  // namespace varnel
