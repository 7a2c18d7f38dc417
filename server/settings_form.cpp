/*
 * Runs the server settings dialog from the main window. serverActionExecute reads the single
 * ServerSetup record inside a committed transaction, fills the dialog, and shows it with no
 * transaction open. After the dialog closes, it parses the typed numbers again and writes them in
 * a second transaction. It then passes the page size, the port and any start request back through
 * the ServerSettingsHost callbacks. The dialog closes on save or start only after
 * numbersAccepted() passes, so saveSetup()'s throws act as a second check.
 */
#include "server/settings_form.h"

#include <optional>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"
#include "protocol/list_rows.h"
#include "server/operations/server_records.h"
#include "server/window_transaction.h"

namespace varnel {
namespace {

using forms::Button;
using forms::Label;

// Strips only spaces and tabs, so " 8001\t" becomes "8001"; text that is all blanks becomes "".
std::string trimmedBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A typed number in [low, high], blanks around it allowed; none otherwise.
std::optional<int32_t> numberInRange(const std::string& text, int32_t low, int32_t high) {
  // Text that does not parse gives nullopt through the catch, and so does a parsed value outside
  // the range: "70000" parses but is above kHighestPort.
  int32_t value = 0;
  try {
    value = parseDecimalInt(trimmedBlanks(text));
  } catch (const ConvertError&) {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A port the listener cannot open, or a page no list request ends, is refused
// with the field's name and its range, as the client's address dialog
// refuses its port.
constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

// Builds the Big5 message from pieces, with both bounds written as decimal numbers, for example 1
// and 65535 for the port.
std::string rangeRefusal(const char* field, int32_t low, int32_t high) {
  return big5(field) + big5("不正確, 請輸入 ") + std::to_string(low) + big5(" 到 ") + std::to_string(high) +
         big5(" 的數字.");
}

std::string portRefusal() { return rangeRefusal("伺服器Port 值", kLowestPort, kHighestPort); }
// A page larger than a client takes would be cut by the server anyway.
std::string pageSizeRefusal() { return rangeRefusal("每次列表傳送數量", 1, kMostPageRows); }

}  // namespace

TServerSetupForm::TServerSetupForm(QWidget* owner) : Form(owner) {
  setCaption(big5("伺服器設定"));
  setClientSize(460, 250, true);
  setFontHeight(16);
  setPlacement(forms::Placement::ownerCenter);

  Label1 = new Label(this);
  Label1->setBounds(24, 16, 412, 26);
  Label1->setCaption(big5("註: 如更改 Port 值, 需要重新執行系統."));
  Label1->setTextColor(0x000000C0);

  Label3 = new Label(this);
  Label3->setBounds(24, 58, 170, 28);
  Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label3->setCaption(big5("伺服器Port:"));
  port = new forms::Edit(this);
  port->setBounds(204, 58, 120, 28);

  autoStart = new forms::CheckBox(this);
  autoStart->setBounds(204, 96, 240, 28);
  autoStart->setCaption(big5("每次執行系統自動開啟伺服器"));

  Label2 = new Label(this);
  Label2->setBounds(24, 134, 170, 28);
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2->setCaption(big5("每次列表傳送數量:"));
  maxCount = new forms::Edit(this);
  maxCount->setBounds(204, 134, 120, 28);

  auto& actions = actionList();
  // Codes 1 and 6 are set only after both numbers pass; Esc sets 2 with no check.
  YesAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] {
    if (numbersAccepted()) setModalResult(1);
  });
  startAction = actions.add(big5("開啟伺服器 F5"), Qt::Key_F5, [this] {
    if (numbersAccepted()) setModalResult(6);
  });
  NoAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });

  YesButton = new Button(this);
  YesButton->setBounds(24, 190, 128, 40);
  YesButton->bindAction(YesAction);
  startServerButton = new Button(this);
  startServerButton->setBounds(166, 190, 128, 40);
  startServerButton->bindAction(startAction);
  NoButton = new Button(this);
  NoButton->setBounds(308, 190, 128, 40);
  NoButton->bindAction(NoAction);

  setTabOrder({port, autoStart, maxCount, YesButton, startServerButton, NoButton});
}

void TServerSetupForm::loadSetup(const ServerSetup& record) {
  port->setText(std::to_string(record.port));
  autoStart->setChecked(record.autoStart);
  maxCount->setText(std::to_string(record.maxCount));
}

// Port is checked first, so when both fields are bad only the port's message shows and the focus
// goes to port.
bool TServerSetupForm::numbersAccepted() {
  auto refuse = [this](const std::string& message, forms::Edit* field) {
    ShowMessageBox(message, this);
    field->setFocus();
    field->selectAll();
    return false;
  };
  if (!numberInRange(port->text(), kLowestPort, kHighestPort)) return refuse(portRefusal(), port);
  if (!numberInRange(maxCount->text(), 1, kMostPageRows)) return refuse(pageSizeRefusal(), maxCount);
  return true;
}

// Both numbers are parsed before any field is written, so a throw leaves the record as it was.
void TServerSetupForm::saveSetup(ServerSetup& record) const {
  std::optional<int32_t> newPort = numberInRange(port->text(), kLowestPort, kHighestPort);
  if (!newPort) throw ConvertError(portRefusal());
  std::optional<int32_t> newMaxCount = numberInRange(maxCount->text(), 1, kMostPageRows);
  if (!newMaxCount) throw ConvertError(pageSizeRefusal());
  record.port = *newPort;
  record.autoStart = autoStart->checked();
  record.maxCount = *newMaxCount;
}

int serverActionExecute(tarvoDatabase& db, ServerSettingsHost& host, QWidget* owner) {
  TServerSetupForm form(owner);
  // While the listener runs, result 6 cannot be chosen.
  form.startAction->setEnabled(!host.serverRunning);
  {
    WindowTransaction transaction(db);
    dbCursor<ServerSetup> setup(dbCursorForUpdate);
    // With no record stored, the dialog is not loaded and listenPort keeps its value.
    if (setup.selectAll() > 0) {
      form.loadSetup(*setup.get());
      if (!host.portGivenAtStartUp) host.listenPort = setup->port;
    }
    transaction.commit();
  }
  // Set after loadSetup, so the command line's port replaces the stored one in the field.
  if (host.portGivenAtStartUp) form.port->setText(std::to_string(host.listenPort));

  int result = form.showModal();
  // A cancel returns before any transaction, so nothing is written.
  if (result == 2) return result;

  // The dialog accepted the numbers; read before the record is selected all
  // the same, so that a bad one could find no lock held.
  ServerSetup typed;
  // A throw here happens before the second transaction opens, so no lock is held.
  form.saveSetup(typed);
  {
    WindowTransaction transaction(db);
    dbCursor<ServerSetup> setup(dbCursorForUpdate);
    if (setup.selectAll() > 0) {
      // Writes onto the locked record itself, so fields the dialog does not edit, such as
      // maxClient, keep their stored values.
      form.saveSetup(*setup.get());
      if (host.setListPageSize) host.setListPageSize(setup->maxCount);
      setup.update();
    }
    transaction.commit();
  }
  // Compares against the old listenPort before it is overwritten below; swapping the two steps
  // would suppress the restart warning.
  if (host.serverRunning && typed.port != host.listenPort) {
    ShowMessageBox(big5("更改 Port 值後, 需要重新執行系統, 才會生效."), owner);
  }
  host.listenPort = typed.port;
  // Starts on the just-saved port, only when not already listening and a start callback was given.
  if (result == 6 && !host.serverRunning && host.startServer) host.startServer(host.listenPort);
  return result;
}

}  // namespace varnel
