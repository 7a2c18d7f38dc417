/*
 * Builds the client's main window and runs its life. The constructor lays out the board, wires the
 * poll timer and registers a boundary clean-up that discards the connection's unsent data. On the
 * first show the login loop runs: tryLogin connects, logs in, then loads the employee, the rights,
 * the status bar and the branch list, and settleLogin turns each login outcome into a message and
 * a verdict. After login the board's actions open the other screens, each lent the one connection.
 * Timer1 polls for messages and notices a lost connection; the reconnection and the password
 * change reuse the stored id, password and disk serial.
 */
#include "client/forms/main_form.h"

#include <QCoreApplication>
#include <cstdio>

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/forms/client_globals.h"
#include "client/forms/document_list_openers.h"
#include "client/forms/login_form.h"
#include "client/forms/password_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/settings_menu_form.h"
#include "client/forms/upper_screens.h"
#include "client/models/employee_rights.h"
#include "client/requests/get_request.h"
#include "client/requests/list_request.h"
#include "client/requests/login_request.h"
#include "client/requests/reply_texts.h"
#include "client/requests/update_request.h"
#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/shell.h"
#include "protocol/request_codes.h"

namespace varnel {
namespace {

using forms::Action;
using forms::Button;
using forms::Label;

// File name of the updater; outdatedClient joins it to updaterDir, not to startupDir.
constexpr const char* kUpdaterProgram = "TarvoUpdate";

// Falls back to "." when getcwd fails, for instance on a path longer than the buffer, so
// startupDir always holds a usable path.
std::string currentDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace

// Shared by the main window and the login dialog; the number after "V." is
// protocol::kProtocolVersion, so the shown version follows the protocol the client speaks.
std::string clientWindowCaption() {
  return big5("Tarvo庫存管理系統 (客戶端 2018)") + " V." + std::to_string(protocol::kProtocolVersion);
}

TMainForm::TMainForm(QWidget* owner) : Form(owner) {
  // MainForm is set first, before any control exists; the destructor clears it only if it still
  // points here.
  MainForm = this;
  startupDir = currentDirectory();
  // startupDir is the working directory while updaterDir is the executable's folder, so the two
  // may differ.
  updaterDir = QCoreApplication::applicationDirPath().toStdString();
  endProgram = [this](int exitCode) {
    closeForm();
    QCoreApplication::exit(exitCode);
  };
  setCaption(clientWindowCaption());
  buildControls();
  Timer1.setInterval(kPollInterval);
  // The poll stays off until tryLogin succeeds; enabling it earlier would poll with no employee
  // oid and no socket.
  Timer1.setEnabled(false);
  Timer1.onTimer = [this] { Timer1Timer(); };
  // The clean-up captures this, so its id is kept and removed in the destructor before the window
  // goes.
  cleanupId_ = forms::addBoundaryCleanup([this] { connection.discardUnsent(); });
  onShow = [this] { FormShow(); };
  onClose = [this](forms::CloseAction& action) { FormClose(action); };
}

TMainForm::~TMainForm() {
  // Stops the poll first so no tick reaches a window being destroyed.
  Timer1.setEnabled(false);
  forms::removeBoundaryCleanup(cleanupId_);
  freeProductList();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::freeProductList() {
  // Deletes the product list only when this window is its parent, as it is for the one tryLogin
  // makes; a list owned elsewhere is left alone.
  if (ProductListForm != nullptr && ProductListForm->parentWidget() == this) {
    delete ProductListForm;
    ProductListForm = nullptr;
  }
}

void TMainForm::buildControls() {
  setClientSize(640, 520);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);

  regName = new Label(this);
  regName->setBounds(0, 14, 640, 40);
  regName->setAlignment(Qt::AlignCenter);
  regName->setFontHeight(28);
  regName->setBold(true);
  regName->setTextColor(0xFF0000);  // blue
  Label2 = new Label(this);
  Label2->setBounds(0, 56, 640, 24);
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setCaption(big5("庫存管理系統"));

  auto& actions = actionList();
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });
  poAction = actions.add(big5("入貨管理 F2"), Qt::Key_F2, [this] { poActionExecute(); });
  soAction = actions.add(big5("出貨管理 F3"), Qt::Key_F3, [this] { soActionExecute(); });
  shiftAction = actions.add(big5("調貨管理 F4"), Qt::Key_F4, [this] { shiftActionExecute(); });
  productAction = actions.add(big5("貨品管理 F5"), Qt::Key_F5, [this] { productActionExecute(); });
  settingAction = actions.add(big5("進階設定 F8"), Qt::Key_F8, [this] { settingActionExecute(); });
  empMsgAction = actions.add(big5("員工信息 F9"), Qt::Key_F9, [this] { empMsgActionExecute(); });
  reportAction = actions.add(big5("倉庫報表 F10"), Qt::Key_F10, [this] { reportActionExecute(); });
  // Bound to no button; F12 closes the window as the close button's caption says.
  exitAction = actions.add(big5("退出 F12"), Qt::Key_F12, [this] { closeActionExecute(); });

  board = new forms::Panel(this);
  board->setBounds(40, 92, 560, 360);
  // Eight action buttons, two to a row: column 1 starts at 10+275 = 285 and row 3 at 10+3*68 =
  // 214, so the last row ends at 272 of the board's 360 pixels.
  auto boardButton = [this](Action* action, int column, int row) {
    auto* b = new Button(board);
    b->setBounds(10 + column * 275, 10 + row * 68, 265, 58);
    b->setFontHeight(20);
    b->bindAction(action);
    return b;
  };
  poButton = boardButton(poAction, 0, 0);
  soButton = boardButton(soAction, 1, 0);
  shiftButton = boardButton(shiftAction, 0, 1);
  productButton = boardButton(productAction, 1, 1);
  settingButton = boardButton(settingAction, 0, 2);
  empMsgButton = boardButton(empMsgAction, 1, 2);
  reportButton = boardButton(reportAction, 0, 3);
  helpButton = boardButton(helpAction, 1, 3);

  // The three plain buttons share one row at y 292 (ending at 344): x 10, 193 and 376, the last
  // ending at 549 inside the 560-wide board.
  auto plainButton = [this](const char* caption, int column) {
    auto* b = new Button(board);
    b->setBounds(10 + column * 183, 292, 173, 52);
    b->setCaption(big5(caption));
    return b;
  };
  reconnectButton = plainButton("重新連線", 0);
  reconnectButton->onClick = [this] { reconnectButtonClick(); };
  XiButton2 = plainButton("更改密碼", 1);
  XiButton2->onClick = [this] { passwordActionExecute(); };
  closeButton = plainButton("離開 F12", 2);
  closeButton->onClick = [this] { closeActionExecute(); };

  StatusBar1 = new forms::StatusBar(this);
  StatusBar1->setAlign(forms::Align::bottom);
  StatusBar1->setFontHeight(14);
  // Wider than the old 200 pixels: a Chinese name and branch did not fit.
  StatusBar1->addPanel(400, big5("登入員工:"));
}

void TMainForm::tell(const std::string& big5Text) {
  // The standard error stream is used only until an unattended start has logged in, so a failing
  // run ends without waiting for a user.
  if (unattendedLogin && !loggedIn_) {
    std::fprintf(stderr, "VarnelClient: %s\n", big5ToUtf8(big5Text).c_str());
    return;
  }
  ShowMessageBox(big5Text, this);
}

// --- login loop

void TMainForm::FormShow() {
  // A later show of the window must not run the login again.
  if (firstShowDone_) return;
  firstShowDone_ = true;
  // Every action stays disabled until a login succeeds; enableByRights and the end of the loop
  // turn on what applies.
  actionList().setAllEnabled(false);

  // One dialog serves the whole loop, so a retry keeps what was typed and the settings it read.
  TEmployeeLoginForm dialog(this, startupDir);
  dialog.setCaption(caption());
  if (unattendedLogin) {
    dialog.autoLogin = TEmployeeLoginForm::AutoLogin{unattendedLogin->id, unattendedLogin->password};
    // Whatever the dialog would show ends an unattended start.
    dialog.tell = [this, &dialog](const std::string& text) {
      tell(text);
      dialog.setModalResult(2);
    };
  }
  // Result 1 is login; anything else ends: exit code 1 for an unattended start, a closed window
  // otherwise. again shows the dialog anew, ended means outdatedClient has already ended the
  // program, and an unattended start never retries.
  for (;;) {
    int result = dialog.showModal();
    if (result != 1) {
      if (unattendedLogin) {
        endProgram(1);
      } else {
        closeForm();
      }
      return;
    }
    Attempt attempt = tryLogin(dialog);
    if (attempt == Attempt::loggedIn) break;
    if (attempt == Attempt::ended) return;
    if (unattendedLogin) {
      endProgram(1);
      return;
    }
  }
  // loggedIn_ switches tell from the error stream to message boxes; help and exit are enabled here
  // because enableByRights does not touch them.
  loggedIn_ = true;
  helpAction->setEnabled(true);
  exitAction->setEnabled(true);
  if (onLoggedIn) onLoggedIn();
}

TMainForm::Attempt TMainForm::tryLogin(TEmployeeLoginForm& dialog) {
  // A server ip S and port 8001 give "S:8001", kept for the reconnection and the no-answer
  // message.
  serverAddress = dialog.serverIp + ":" + std::to_string(dialog.serverPort);
  if (!connection.connect(serverAddress)) {
    connection.dropSocket();
    tell(big5("無法連線"));
    return Attempt::again;
  }
  // Kept in Big5 as typed so the reconnection and the old-password check can send them again.
  loginId = dialog.id->text();
  loginPassword = dialog.password->text();
  diskSerial = dialog.diskSerial;
  LoginAnswer answer = login(connection, diskSerial, loginId, loginPassword);
  // A refusal has already dropped the socket and told the user; the loop acts on the returned
  // Attempt.
  if (Attempt refused = settleLogin(answer, "密碼錯誤"); refused != Attempt::loggedIn) return refused;
  companyName = answer.companyName;

  // The login answer carries only the employee's oid, so the record is fetched separately; a
  // failure drops the socket and asks again.
  auto employee = getRecord<Employee>(connection, kinds::kEmployee, answer.employeeOid);
  if (!employee) {
    connection.dropSocket();
    tell(failureText(employee, big5("無法登入.")));
    return Attempt::again;
  }
  // Only the integer fields are kept; the texts pointed into the reply.
  currentEmployeeName = employee->record.name;
  currentEmployee = employee->record;
  currentEmployee.id = currentEmployee.name = currentEmployee.password = "";
  currentEmployee.remark = currentEmployee.email = currentEmployee.telephone = "";
  // The oid comes from the login answer; the poll and the password change address the employee by
  // it.
  currentEmployee.oid = answer.employeeOid;
  enableByRights();
  regName->setCaption(companyName);

  showEmployeeAndBranch();
  messageNoticeArmed = true;
  // Setting the interval again restores the normal pace whatever it was left at.
  Timer1.setInterval(kPollInterval);
  Timer1.setEnabled(true);
  reloadBranches();
  // A product list is made at most once per window; a later login reuses it and only passes it the
  // start folder, the connection and the employee again.
  if (ProductListForm == nullptr || ProductListForm->parentWidget() != this) {
    ProductListForm = new TProductListForm(this);
  }
  ProductListForm->startupDir = startupDir;
  setUpProductList(*ProductListForm, connection, currentEmployee);
  return Attempt::loggedIn;
}

void TMainForm::enableByRights() {
  // Document lists, products and settings follow the four permission fields; staff messages and
  // the report are on for every logged-in employee.
  rights::EmployeeRights r{currentEmployee.permission, currentEmployee.insertPermission,
                           currentEmployee.updatePermission, currentEmployee.deletePermission};
  poAction->setEnabled(r.goodsInList());
  soAction->setEnabled(r.goodsOutList());
  shiftAction->setEnabled(r.transferList());
  productAction->setEnabled(r.productList());
  settingAction->setEnabled(r.settingMenu());
  empMsgAction->setEnabled(true);
  reportAction->setEnabled(true);
}

void TMainForm::showEmployeeAndBranch() {
  const std::string prefix = big5("員工: ") + currentEmployeeName + big5("   倉庫: ");
  int32_t own = currentEmployee.branch.getOid();
  // Branch oid 0 means the employee is bound to no branch, shown as "所有"; if the branch lookup
  // fails the panel keeps its earlier text.
  if (own == 0) {
    StatusBar1->setPanelText(0, prefix + big5("所有"));
    return;
  }
  auto found = getRecord<Branch>(connection, kinds::kBranch, own);
  if (found) StatusBar1->setPanelText(0, prefix + found->record.name);
}

void TMainForm::reloadBranches() {
  auto branches = listBranches(connection);
  if (!branches) return;
  std::vector<BranchDirectory::Entry> entries;
  for (const ListEntry& entry : *branches) entries.push_back({entry.oid, entry.name});
  // The directory is replaced whole, and only after the list request succeeded.
  branchDirectory = BranchDirectory(std::move(entries));
}

void TMainForm::noAnswerMessage() {
  tell(big5("伺服器 ") + serverAddress + big5(" 沒有回應, 可能已達到同時連線的上限."));
}

void TMainForm::outdatedClient() {
  // Only the program's own folder: never a program planted in the working folder.
  if (!forms::startProgram(updaterDir + "/" + kUpdaterProgram)) tell(big5("版本錯誤, 請更新版本."));
  // The program ends in both cases: exit code 1 for an unattended start, 0 otherwise.
  endProgram(unattendedLogin ? 1 : 0);
}

void TMainForm::FormClose(forms::CloseAction&) {
  // The poll stops before the logout so no tick uses the closed connection.
  Timer1.setEnabled(false);
  connection.logout();
  freeProductList();
}

// --- the board

void TMainForm::helpActionExecute() { openClientHelpPage(startupDir, help_page::index); }

bool TMainForm::enoughBranches(BranchListUse use) {
  // For example, if the use needs 2 branches and only 1 is known, the list does not open and the
  // user is told to set up branches.
  if (static_cast<int>(branchDirectory.size()) >= branchesNeeded(use)) return true;
  tell(big5("請先進入 [進階設定] 設定倉庫."));
  return false;
}

void TMainForm::poActionExecute() {
  if (!enoughBranches(BranchListUse::goodsIn)) return;
  openDocumentList(*this, DocumentListKind::goodsIn);
}

void TMainForm::soActionExecute() {
  if (!enoughBranches(BranchListUse::goodsOut)) return;
  openDocumentList(*this, DocumentListKind::goodsOut);
}

void TMainForm::shiftActionExecute() {
  if (!enoughBranches(BranchListUse::transfer)) return;
  openDocumentList(*this, DocumentListKind::transfer);
}

void TMainForm::productActionExecute() {
  // Does nothing while there is no product list.
  if (ProductListForm != nullptr) varnel::productActionExecute(*ProductListForm);
}

void TMainForm::reportActionExecute() {
  if (!enoughBranches(BranchListUse::branchReport)) return;
  // The report and message screens are hooks in upperScreens(); an empty hook leaves the button
  // without effect.
  if (upperScreens().branchReport) upperScreens().branchReport(*this);
}

void TMainForm::settingActionExecute() {
  TSettingForm menu(this, &connection);
  // The mode is set before the menu runs and is not set back when it closes.
  if (ProductListForm != nullptr) ProductListForm->setMode(ListMode::picker);  // a picker from here on
  menu.applyRights(currentEmployee.permission);
  menu.showModal();
}

void TMainForm::empMsgActionExecute() {
  if (upperScreens().messageList) upperScreens().messageList(*this);
}

void TMainForm::runMessageList(forms::Form& list, std::function<void()> refresh) {
  // While the list is modal the poll runs at the faster pace and refreshes the list instead of
  // announcing; afterwards the hooks are cleared, the normal pace returns and the notice colour is
  // reset to the button face.
  empMsgListForm = &list;
  refreshMessageList = std::move(refresh);
  Timer1.setInterval(kListOpenPollInterval);
  messageNoticeArmed = true;
  list.showModal();
  empMsgListForm = nullptr;
  refreshMessageList = nullptr;
  Timer1.setInterval(kPollInterval);
  setColor(buttonFaceColor);
}

// --- poll and reconnection

void TMainForm::Timer1Timer() {
  MessageCheck check = checkNewMessages(connection, currentEmployee.oid);
  // A request that could not be sent means the connection is lost; the poll stays off until a
  // reconnection turns it on again.
  if (!check.sent) {
    connection.dropSocket();
    Timer1.setEnabled(false);
    tell(big5("斷線了, 請從新連線."));
    return;
  }
  // A missing count or a count below 1 means nothing new.
  if (!check.count || *check.count < 1) return;
  if (empMsgListForm) {
    if (refreshMessageList) refreshMessageList();
    return;
  }
  // Only the first poll that finds messages after arming announces them, e.g. 3 messages give "你有
  // 3 個新信息." once, with the window tinted kNoticeColor; a login or the opening of the list re-arms
  // it.
  if (!messageNoticeArmed) return;
  messageNoticeArmed = false;
  setColor(kNoticeColor);
  tell(big5("你有 ") + std::to_string(*check.count) + big5(" 個新信息."));
}

void TMainForm::reconnectButtonClick() {
  // Logs out and discards unsent data before connecting anew, then logs in with the stored id,
  // password and disk serial; only a success turns the poll back on.
  connection.logout();
  connection.discardUnsent();
  if (!connection.connect(serverAddress)) {
    connection.dropSocket();
    tell(big5("無法連線"));
    return;
  }
  LoginAnswer answer = login(connection, diskSerial, loginId, loginPassword);
  if (settleLogin(answer, "密碼錯誤.") != Attempt::loggedIn) return;
  Timer1.setEnabled(true);
  tell(big5("己成功連線"));
}

TMainForm::Attempt TMainForm::settleLogin(const LoginAnswer& answer, const char* wrongPasswordText) {
  if (answer.outcome == LoginAnswer::accepted) return Attempt::loggedIn;
  // The socket goes before the message: a poll inside the message box must
  // not find it.
  connection.dropSocket();
  switch (answer.outcome) {
    case LoginAnswer::notSent: tell(big5("無法連線")); break;
    case LoginAnswer::noAnswer: noAnswerMessage(); break;
    // A reply began but was refused or broke off: nothing says the server is full.
    case LoginAnswer::brokenReply: tell(big5("無法連線")); break;
    // A refusal that gives its reason was no verdict on the password.
    case LoginAnswer::refused: tell(shownRefusal(answer.refusal, big5(wrongPasswordText))); break;
    // The only outcome that returns ended: the program is shutting down, so the loop must not show
    // the dialog again.
    case LoginAnswer::outdated:
      outdatedClient();
      return Attempt::ended;
    // Handled at the top; listed so the switch names every outcome.
    case LoginAnswer::accepted: break;
  }
  return Attempt::again;
}

// --- password change

void TMainForm::passwordActionExecute() {
  // The record as fetched, copied out of the receive buffer: the update sends
  // it back whole with only the password replaced.
  auto fetched = getRecord<Employee>(connection, kinds::kEmployee, currentEmployee.oid);
  // The record is fetched before the dialog, so a failure is reported before anything is asked.
  if (!fetched) {
    tell(failureText(fetched, big5("密碼無法更改.")));
    return;
  }
  TPasswordForm dialog(this);
  dialog.checkOldPassword = [this](const std::string& oldPassword) {
    // The server checks it: a login on this connection with the same id.
    LoginAnswer answer = login(connection, diskSerial, loginId, oldPassword);
    if (answer.outcome == LoginAnswer::accepted) return OldPasswordCheck{OldPasswordCheck::right, {}};
    if (answer.outcome != LoginAnswer::refused) return OldPasswordCheck{OldPasswordCheck::failed, {}};
    // Only a bare refusal is about the password; one with a reason (too many
    // failed logins from here) checked nothing.
    if (answer.refusal.empty()) return OldPasswordCheck{OldPasswordCheck::wrong, {}};
    return OldPasswordCheck{OldPasswordCheck::refused, answer.refusal};
  };
  // Cancel or a blank new password changes nothing.
  if (dialog.showModal() != 1 || trimBlanks(dialog.passwordText).empty()) return;
  const std::string newPassword = dialog.passwordText;
  Employee record = fetched->record;
  record.password = newPassword.c_str();
  UpdateAnswer answer = updateRecord(connection, kinds::kEmployee, currentEmployee.oid, record);
  if (answer.result != UpdateResult::done) {
    tell(shownRefusal(answer.refusal, big5("密碼無法更改.")));
    return;
  }
  // The stored password is replaced only after the server accepts, so the reconnection then sends
  // the new one.
  loginPassword = newPassword;
  tell(big5("密碼已成功更改."));
}

}  // namespace varnel
