#pragma once
// The server's settings dialog ("伺服器設定") and the main window's action
// that runs it. The dialog edits the port, whether the listener starts with
// the program, and the rows per list page of the one ServerSetup record; the
// number of clients is kept as stored.
//
// The database lock is never held while the dialog is open: the record is
// read and the transaction committed before the dialog shows, and the typed
// numbers are checked by the dialog itself, which refuses a bad one in a
// message box naming the field and its range and stays open on that field.

#include <functional>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

class tarvoDatabase;
struct ServerSetup;

namespace varnel {

// Results: 1 save ("儲存 F2"), 6 save and start ("開啟伺服器 F5"), 2 cancel
// ("取消 Esc" or the close box).
class TServerSetupForm : public forms::Form {
 public:
  explicit TServerSetupForm(QWidget* owner);

  void loadSetup(const ServerSetup& record);
  // Throws ConvertError, with the message numbersAccepted() shows, when a
  // number text is not an integer in its range; the record is then
  // unchanged. maxClient is never touched.
  void saveSetup(ServerSetup& record) const;
  // True when the port and the page size are numbers in their ranges; else
  // shows why in a message box and puts the focus on the field.
  bool numbersAccepted();

  forms::Label* Label1;
  forms::Label* Label3;
  forms::Edit* port;
  forms::CheckBox* autoStart;
  forms::Label* Label2;
  forms::Edit* maxCount;
  forms::Button* YesButton;
  forms::Button* startServerButton;
  forms::Button* NoButton;
  forms::Action* YesAction;
  forms::Action* startAction;  // enabled only while the listener is not running
  forms::Action* NoAction;
};

// What the settings action reads from and changes in the main window.
struct ServerSettingsHost {
  bool serverRunning = false;                     // the listener was started
  // The port this run serves (listens on, or will). Unless it was given at
  // start-up, the dialog sets it to the stored port; a save sets the new one.
  int listenPort = 8001;
  // The command line gave the port: the dialog shows listenPort, not the
  // stored port, which changes only when the dialog is saved.
  bool portGivenAtStartUp = false;
  std::function<void(int rowsPerPage)> setListPageSize;
  std::function<void(int port)> startServer;      // called for result 6 when not running
};

// The main window's "伺服器設定 F2": loads the record (with the port of
// this run when the command line gave it), shows the dialog, and
// unless cancelled stores the values, applies the page size at once, warns
// that a new port needs a restart while the listener runs, and starts the
// listener for result 6. Returns the dialog's result. The dialog closes only
// with numbers it accepted, so a bad one stores nothing.
// REQUIRES: the calling thread is attached to db.
int serverActionExecute(tarvoDatabase& db, ServerSettingsHost& host, QWidget* owner);

}  // namespace varnel
