/*
 * Builds and runs the employee login dialog: a painted padlock, id and password edits, and login,
 * exit and server-settings buttons. The constructor lays out the controls and reads the saved
 * server settings at once. FormShow reports a refused port once, then either runs a pending
 * automatic login or focuses the id. Login checks that both fields are filled, writes the server
 * settings back and closes with result 1. The server button edits address, name and port in memory
 * through the setup dialog.
 */
#include "client/forms/login_form.h"

#include <QPainter>
#include <QPixmap>

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/forms/client_setup_form.h"
#include "client/session/client_login_file.h"
#include "client/session/host_lookup.h"
#include "platform/big5_text.h"
#include "platform/volume_serial.h"
#include "protocol/text_bounds.h"

namespace varnel {

using forms::Button;
using forms::Edit;
using forms::Label;

// The dialog's picture: a padlock on the programs' blue.
QPixmap loginPicture() {
  // Draws on a transparent 64×64 pixmap: a rounded blue square, a white shackle arc (angles in
  // sixteenths of a degree, so 180 * 16 is a half circle) with legs down to y 30, a white rounded
  // body and a blue keyhole dot.
  QPixmap image(64, 64);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1F, 0x4E, 0x9A));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(0, 0, 64, 64, 10, 10);
  painter.setPen(QPen(Qt::white, 5));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(20, 12, 24, 26, 0, 180 * 16);
  painter.drawLine(20, 25, 20, 30);
  painter.drawLine(44, 25, 44, 30);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(14, 30, 36, 24, 4, 4);
  painter.setBrush(QColor(0x1F, 0x4E, 0x9A));
  painter.drawEllipse(28, 36, 8, 8);
  return image;
}

TEmployeeLoginForm::TEmployeeLoginForm(QWidget* owner, const std::string& startupDir)
    : Form(owner), startupDir_(startupDir) {
  setClientSize(440, 220, true);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);
  // Every message goes through tell, by default a message box over this dialog; being a member, it
  // can be replaced.
  tell = [this](const std::string& text) { ShowMessageBox(text, this); };

  picture = new Label(this);
  picture->setBounds(24, 30, 72, 72);
  picture->setPixmap(loginPicture());
  picture->setAlignment(Qt::AlignCenter);

  idLabel = new Label(this);
  idLabel->setBounds(110, 34, 100, 26);
  idLabel->setCaption(big5("登入編號:"));
  id = new Edit(this);
  id->setBounds(210, 30, 200, 30);
  // Both edits force upper case and cap their text at the protocol's byte bounds.
  id->setUpperCase(true);
  id->setByteBound(text_bounds::kEmployeeId);

  passwordLabel = new Label(this);
  passwordLabel->setBounds(110, 80, 100, 26);
  passwordLabel->setCaption(big5("登入密碼:"));
  password = new Edit(this);
  password->setBounds(210, 76, 200, 30);
  password->setUpperCase(true);
  password->setPasswordMask(true);
  password->setByteBound(text_bounds::kEmployeePassword);
  password->onKeyPress = [this](int& key) { passwordKeyPress(key); };

  auto& actions = actionList();
  loginAction = actions.add(big5("登入 F2"), Qt::Key_F2, [this] { loginActionExecute(); });
  exitAction = actions.add(big5("離開 Esc"), Qt::Key_Escape, [this] { exitActionExecute(); });
  helpAction = actions.add({}, Qt::Key_F1, [this] { helpActionExecute(); });

  loginButton = new Button(this);
  loginButton->setBounds(24, 150, 120, 38);
  loginButton->bindAction(loginAction);
  exitButton = new Button(this);
  exitButton->setBounds(160, 150, 120, 38);
  exitButton->bindAction(exitAction);
  serverButton = new Button(this);
  serverButton->setBounds(296, 150, 120, 38);
  serverButton->setCaption(big5("伺服器設定"));
  serverButton->onClick = [this] { serverButtonClick(); };

  setTabOrder({id, password, loginButton, exitButton, serverButton});
  onShow = [this] { FormShow(); };
  // Runs after the edits exist, because a first run fills them.
  readSettings();
}

// Copies the file's settings into the members, so they hold the defaults read from the file even
// when none was found. Without a file, the admin id and first-run password are prefilled and the
// index help page opens. The disk serial comes from the start-up folder's volume, 0 when it cannot
// be read, through absoluteSerial.
void TEmployeeLoginForm::readSettings() {
  ClientLoginFile file = readClientLoginFile(kClientLoginFile);
  serverIp = file.settings.serverIp;
  serverDomain = file.settings.serverDomain;
  serverPort = file.settings.serverPort;
  portRefused_ = file.portRefused;
  if (file.found && !serverDomain.empty()) {
    // The name wins over the stored address; one that does not resolve gives
    // the address dialog's first address.
    serverIp = resolvedDomain(serverDomain).value_or(ClientLoginSettings().serverIp);
  }
  if (!file.found) {
    id->setText(kAdminLoginId);
    password->setText(firstRunAdminPassword());
    openClientHelpPage(startupDir_, help_page::index);
  }
  diskSerial = absoluteSerial(volumeSerial(startupDir_).value_or(0));
}

void TEmployeeLoginForm::FormShow() {
  // The port warning is shown once, on the first show after reading, then cleared.
  if (portRefused_) {
    portRefused_ = false;
    tell(big5("伺服器設定檔 clientLogin.cfg 的 Port 值不正確, 改用 8001."));
  }
  // The pending auto login is taken and cleared before it runs, so a later show never repeats it.
  // Fields it gives replace the edits; fields it leaves out keep what is there.
  if (autoLogin) {
    AutoLogin given = *autoLogin;
    autoLogin.reset();
    if (given.id) id->setText(*given.id);
    if (given.password) password->setText(*given.password);
    loginActionExecute();
    return;
  }
  id->setFocus();
  id->selectAll();
}

void TEmployeeLoginForm::loginActionExecute() {
  // Empty or blank-only fields refuse the login; the focus moves only while the dialog is showing.
  if (trimBlanks(id->text()).empty()) {
    tell(big5("請輸入編號."));
    if (showing()) id->setFocus();
    return;
  }
  if (trimBlanks(password->text()).empty()) {
    tell(big5("請輸入密碼."));
    if (showing()) password->setFocus();
    return;
  }
  // An unwritable file is no reason to stop: the login goes on with the
  // values in memory.
  writeClientLoginFile(kClientLoginFile, ClientLoginSettings{serverIp, serverDomain, serverPort});
  setModalResult(1);
}

void TEmployeeLoginForm::serverButtonClick() {
  // A resolvable name refreshes the address, even when the dialog is cancelled.
  if (std::optional<std::string> address = resolvedDomain(serverDomain)) serverIp = *address;
  TClientSetupForm setup(this, startupDir_);
  setup.ip->setText(serverIp);
  setup.port->setText(std::to_string(serverPort));
  setup.domain->setText(serverDomain);
  // A cancelled dialog keeps the old name and port. An accepted one takes all three as typed, the
  // port through parsePortText.
  if (setup.showModal() != 1) return;
  serverDomain = setup.domain->text();
  serverIp = setup.ip->text();
  serverPort = parsePortText(trimBlanks(setup.port->text()));
}

void TEmployeeLoginForm::helpActionExecute() { openClientHelpPage(startupDir_, help_page::index); }

// Return in the password edit is swallowed and logs in.
void TEmployeeLoginForm::passwordKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  loginActionExecute();
}

}  // namespace varnel
