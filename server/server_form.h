#pragma once
// The server's window ("庫存管理系統 V.3"): it runs the server's start-up on
// its first show, mirrors the logged-in sessions, the login counter and the
// event log, backs up daily and at every local midnight (where it also purges
// old staff messages), opens the settings and backup forms, and on close makes
// the exit backup, shows the about box and stops the server.
//
// Worker threads never touch a control and never wait for this window: the
// session registry and the log call their listeners on the worker's thread,
// and the window only queues the change for its own thread, applied in order.
// Unattended (no display), the log also goes to the standard error stream and
// no dialog waits for a person.
//
// REQUIRES: created, shown and closed on the application's thread, which is
// the thread the database is opened and used on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"
#include "platform/forms/timer.h"
#include "platform/forms/tray_icon.h"
#include "server/operations/session_registry.h"
#include "server/server_startup.h"

namespace varnel {

class TServerForm : public forms::Form {
 public:
  explicit TServerForm(ServerStartOptions options, QWidget* owner = nullptr);
  ~TServerForm() override;

  // The start-up of the first show; later shows do nothing.
  void FormShow();
  void startServer();
  // The midnight tick: next tick, daily backup, staff-message purge.
  void backupTimerTimer();
  void serverActionExecute();
  void databaseActionExecute();
  void helpActionExecute();
  // Closes the window as soon as no dialog is open, cancelling the open ones
  // (the file dialogs too) without their close checks: the window's close
  // stops the server, and an open dialog still uses the database when its
  // modal loop returns.
  void closeAfterDialogs();
  // For SIGTERM and SIGINT: closes as "離開系統" does, exit backup included,
  // once no dialog is open (closeAfterDialogs), but shows no about box, which
  // would keep the stopped server waiting for a click. The box's text goes to
  // the unattended notice when there is one.
  void closeOnStopSignal();

  // Ends the program after a restore replaced the database; the default ends
  // the process at once with the code.
  std::function<void(int exitCode)> onRestoreEnded;

  // Also writes every log line to the standard error stream.
  void setEchoToStandardError(bool echo) { echoToStandardError_ = echo; }

  // The server behind the window; null before start-up, after a failed one
  // and after the window closed.
  ServerStartup* server() { return startup_.get(); }
  bool databaseOpen() const { return startup_ != nullptr; }
  // The database could not be opened, another process has it, or a first run
  // was refused its administrator's password.
  bool startUpFailed() const { return startUpResult_ != ServerStartup::Started; }
  ServerStartup::Result startUpResult() const { return startUpResult_; }
  bool serverRunning() const { return startup_ && startup_->serverRunning(); }
  int listenPort() const { return listenPort_; }
  ServerLog& eventLog() { return eventLog_; }

  forms::Panel* actionPanel;
  forms::Button* XiButton1;
  forms::Button* XiButton2;
  forms::Button* XiButton3;
  forms::Button* XiButton4;
  forms::Label* totalLogin;
  forms::Memo* log;
  forms::StringGrid* grid;
  forms::Action* serverAction;
  forms::Action* databaseAction;
  forms::Action* helpAction;
  forms::Action* closeAction;
  forms::Timer backupTimer;

 private:
  void buildControls();
  void FormClose(forms::CloseAction& action);
  // The exit backup, when "每次離開" asks for it; none of a file that can no
  // longer be written. Logs what fails rather than waiting on a box.
  void exitBackup();
  // Once the database file can no longer be written, the settings and the
  // backup forms, which store in it, are refused in a box saying so.
  bool refusedForUnwritableFile();
  void failStartUp(const std::string& message);
  void mirrorSessions();
  void applySessionEvent(const SessionEvent& event);
  void resyncSessions();
  void addSessionRow(const SessionRow& row);
  void showSessionCount();
  void appendLogLine(const std::string& line);
  void reportListening();
  void stopServer();

  ServerStartOptions options_;
  ServerLog eventLog_;                          // outlives the server, which writes it
  std::unique_ptr<ServerStartup> startup_;      // open database and server; null when none
  std::unique_ptr<forms::TrayIcon> DCMinTray1;  // the window in the notification area
  std::vector<uint64_t> rowSessions_;           // session id of grid row i + 1
  int listenPort_ = 8001;                       // the port this run serves, or will: see FormShow
  bool startUpDone_ = false;                    // the first show's start-up ran
  ServerStartup::Result startUpResult_ = ServerStartup::Started;  // ... and how it ended
  bool echoToStandardError_ = false;
  bool stopSignalled_ = false;                  // closing for a signal: nobody answers the about box
};

// The window's caption: "庫存管理系統" + " V." + the protocol version (Big5).
std::string serverWindowCaption();

}  // namespace varnel
