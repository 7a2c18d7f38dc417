/*
 * Edits the server settings in a modal dialog: the IP address, an optional domain name, the port,
 * and a read-only serial of the startup folder's volume. Enter in the domain field resolves the
 * name and puts the address into the IP edit. Save checks only the port and closes with result 1.
 * Help opens the login help page under the startup folder.
 */
#include "client/forms/client_setup_form.h"

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/session/client_login_file.h"
#include "client/session/host_lookup.h"
#include "platform/big5_text.h"
#include "platform/volume_serial.h"

namespace varnel {

using forms::Button;
using forms::Edit;
using forms::Label;

TClientSetupForm::TClientSetupForm(QWidget* owner, const std::string& startupDir)
    : Form(owner), startupDir_(startupDir) {
  setCaption(big5("伺服器設定"));
  setClientSize(520, 300, true);
  setFontHeight(15);
  setPlacement(forms::Placement::screenCenter);

  noteLabel = new Label(this);
  noteLabel->setBounds(20, 14, 480, 44);
  noteLabel->setWordWrap(true);
  noteLabel->setCaption(big5("請輸入伺服器的 IP 網址, 或輸入 Domain Name, 然後按 [Enter] 找 IP address.. "));

  // Adds one right-aligned label and its edit at the given top, through the member pointers it is
  // handed.
  auto row = [this](Label*& label, Edit*& edit, const char* caption, int top) {
    label = new Label(this);
    label->setBounds(20, top + 4, 190, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setCaption(big5(caption));
    edit = new Edit(this);
    edit->setBounds(220, top, 270, 28);
  };
  row(ipLabel, ip, "IP 網址:", 66);
  row(domainLabel, domain, "區域名稱 (Domain Name):", 104);
  row(portLabel, port, "Port 值:", 142);
  row(hdsnLabel, hdsn, "硬碟編號:", 180);
  // No more than "clientLogin.cfg" keeps of a line, so what is saved is what is read back.
  ip->setByteBound(kMaxLoginFileLine);
  domain->setByteBound(kMaxLoginFileLine);
  ip->setText("127.0.0.1");
  port->setUpperCase(true);
  port->setText("8001");
  hdsn->setReadOnly(true);
  // A volume whose serial cannot be read shows the serial of 0.
  hdsn->setText(std::to_string(absoluteSerial(volumeSerial(startupDir_).value_or(0))));
  domain->onKeyPress = [this](int& key) { domainKeyPress(key); };

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { cancelActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  saveButton = new Button(this);
  saveButton->setBounds(60, 236, 120, 36);
  saveButton->bindAction(saveAction);
  cancelButton = new Button(this);
  cancelButton->setBounds(200, 236, 120, 36);
  cancelButton->bindAction(cancelAction);
  helpButton = new Button(this);
  helpButton->setBounds(340, 236, 120, 36);
  helpButton->bindAction(helpAction);

  setTabOrder({ip, domain, port, saveButton, cancelButton, helpButton});
}

void TClientSetupForm::domainKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  // A blank domain only moves on to the IP edit.
  if (trimBlanks(domain->text()).empty()) {
    // Focus is moved only while the dialog is showing.
    if (showing()) ip->setFocus();
    return;
  }
  std::optional<std::string> address = resolvedDomain(domain->text());
  // An unresolved name leaves the IP edit as it was.
  if (!address) return;
  ip->setText(*address);
  if (showing()) {
    ip->setFocus();
    // Selecting the new address lets the next keystroke replace it.
    ip->selectAll();
  }
}

void TClientSetupForm::saveActionExecute() {
  // A port that is not 1 to 65,535 is refused here, so that it never reaches
  // the settings file.
  if (parsePortText(trimBlanks(port->text())) == 0) {
    ShowMessageBox(big5("Port 值不正確, 請輸入 1 到 65535 的數字."), this);
    port->setFocus();
    port->selectAll();
    return;
  }
  // Closes the modal dialog with result 1; nothing is written here.
  setModalResult(1);
}

// The help page is looked for under the startup folder this form was given.
void TClientSetupForm::helpActionExecute() { openClientHelpPage(startupDir_, help_page::login); }

}  // namespace varnel
