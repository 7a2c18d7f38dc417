#include "server/server_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QHeaderView>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/shell.h"
#include "server/backup_form.h"
#include "server/listening_report.h"
#include "server/midnight_job.h"
#include "server/operations/engine_texts.h"
#include "server/operations/server_operations.h"
#include "server/operations/server_records.h"
#include "server/operations/stored_space.h"
#include "server/operations/unwritable_file.h"
#include "server/server_dialogs.h"
#include "server/settings_form.h"

namespace varnel {
namespace {

using forms::Button;

void writeStandardError(const std::string& big5Line) {
  std::string shown;
  try {
    shown = big5ToUtf8(big5Line);
  } catch (const std::exception&) {
    shown = big5Line;
  }
  std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
}

}  // namespace

std::string serverWindowCaption() {
  return big5("庫存管理系統") + " V." + std::to_string(ServerOperations::kProtocolVersion);
}

namespace {

// An exception that ends an action of the window, as the operator reads it in
// its box: the database file's faults as the log and the replies say them,
// anything else as the server's fault with the exception's own words.
std::string databaseFaultText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return utf8ToBig5(exceptionTextForOperator(e));
  } catch (...) {
  }
  return "";
}

}  // namespace

TServerForm::TServerForm(ServerStartOptions options, QWidget* owner)
    : Form(owner), options_(std::move(options)) {
  buildControls();
  DCMinTray1 = std::make_unique<forms::TrayIcon>(*this);
  backupTimer.onTimer = [this] { backupTimerTimer(); };
  eventLog_.setListener([this](const std::string& line) {
    // Called on any thread with the log's lock held: queue, never wait.
    QMetaObject::invokeMethod(this, [this, line] { appendLogLine(line); }, Qt::QueuedConnection);
    if (echoToStandardError_) writeStandardError(line);
  });
  onShow = [this] { FormShow(); };
  onClose = [this](forms::CloseAction& action) { FormClose(action); };
  forms::setExceptionText(databaseFaultText);
}

TServerForm::~TServerForm() {
  forms::setExceptionText(nullptr);
  stopServer();
  eventLog_.setListener(nullptr);
}

void TServerForm::buildControls() {
  setCaption(serverWindowCaption());
  setPlacement(forms::Placement::maximized);
  setFontFamily("Times New Roman");
  setFontHeight(16);
  setClientSize(1024, 700);

  actionPanel = new forms::Panel(this);
  actionPanel->setAlign(forms::Align::top);
  actionPanel->setFixedHeight(161);

  auto& actions = actionList();
  serverAction = actions.add(big5("伺服器設定 F2"), Qt::Key_F2, [this] { serverActionExecute(); });
  databaseAction = actions.add(big5("資料庫維護 F3"), Qt::Key_F3, [this] { databaseActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });
  closeAction = actions.add(big5("離開系統 Esc"), Qt::Key_Escape, [this] { close(); });
  Button** buttons[] = {&XiButton1, &XiButton2, &XiButton3, &XiButton4};
  forms::Action* bound[] = {serverAction, databaseAction, helpAction, closeAction};
  for (int i = 0; i < 4; ++i) {
    *buttons[i] = new Button(actionPanel);
    (*buttons[i])->setBounds(8 + i * 158, 8, 150, 63);
    (*buttons[i])->bindAction(bound[i]);
  }

  totalLogin = new forms::Label(actionPanel);
  totalLogin->setBounds(650, 24, 300, 32);
  totalLogin->setBold(true);
  totalLogin->setFontHeight(24);
  totalLogin->setCaption(big5("總登入: 0"));

  log = new forms::Memo(actionPanel);
  log->setReadOnly(true);
  // Failed logins add a line each; the oldest lines go first.
  log->setMaximumBlockCount(5000);
  log->setAlign(forms::Align::bottom);
  log->setFixedHeight(82);

  grid = new forms::StringGrid(this);
  grid->setAlign(forms::Align::client);
  grid->setRowSelect(true);
  grid->setColCount(4);
  grid->setRowCount(1);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void TServerForm::FormShow() {
  if (startUpDone_) return;
  startUpDone_ = true;
  auto server = std::make_unique<ServerStartup>(options_, eventLog_);
  startUpResult_ = server->start();
  if (startUpResult_ != ServerStartup::Started) return failStartUp(server->refusal());
  startup_ = std::move(server);
  reportListening();
  tarvoDatabase& db = startup_->database();
  mirrorSessions();
  // The command line's port, when given, rather than the stored one: the
  // settings dialog shows it and "開啟伺服器 F5" listens on it.
  listenPort_ = startup_->servedPort();
  if (startup_->firstRun() && !runningUnattended()) forms::shellOpenFile(db.rootPath() + "/help/index.htm");

  {
    TBackupForm backup(this, db);
    backup.onLog = [this](const std::string& line) { eventLog_.append(line); };
    backup.onDailyArchiveWritten = [this](const std::string& folder) {
      startup_->operations().setNewestBackupFolder(folder);
    };
    backup.dailyBackup();
  }
  backupTimer.setInterval(static_cast<int>(msUntilMidnightTick(forms::currentTime())));
  backupTimer.setEnabled(true);

  grid->setColCount(4);
  const char* titles[] = {"ID", "登入時間", "員工", "IP"};
  const int widths[] = {1, 200, 350, 150};
  for (int col = 0; col < 4; ++col) {
    grid->setCell(col, 0, big5(titles[col]));
    grid->setColWidth(col, widths[col]);
  }
}

void TServerForm::failStartUp(const std::string& message) {
  // The start-up already wrote the message to the log, which the window is
  // about to close: unattended it went to the standard error stream too;
  // with a display a person reads it here, and the script that started the
  // program on its standard error stream.
  if (!echoToStandardError_) writeStandardError(message);
  if (!runningUnattended()) ShowMessageBox(message, this);
  close();
}

void TServerForm::startServer() {
  if (!startup_ || startup_->serverRunning()) return;
  startup_->startServer(listenPort_);
  reportListening();
}

// For whoever started the program (scripts/run.sh), with a display or
// without, as the headless program tells it: the port really listened on,
// which neither the settings nor the command line may tell.
void TServerForm::reportListening() {
  if (startup_->serverRunning()) {
    varnel::reportListening("VarnelServer", startup_->listeningPort());
  } else {
    reportNotListening("VarnelServer", "伺服器沒有接受連線: 請按 [伺服器設定 F2], 再按 [開啟伺服器 F5].");
  }
}

void TServerForm::mirrorSessions() {
  SessionRegistry& sessions = startup_->operations().sessions();
  sessions.setListener([this](const SessionEvent& event) {
    QMetaObject::invokeMethod(this, [this, event] { applySessionEvent(event); }, Qt::QueuedConnection);
  });
  // Sessions that logged in before the listener was installed.
  QMetaObject::invokeMethod(this, [this] { resyncSessions(); }, Qt::QueuedConnection);
}

// Changes are applied by session id, so one that the resync already showed is
// not applied twice.
void TServerForm::applySessionEvent(const SessionEvent& event) {
  auto at = std::find(rowSessions_.begin(), rowSessions_.end(), event.row.sessionId);
  if (event.kind == SessionEvent::Added) {
    if (at == rowSessions_.end()) addSessionRow(event.row);
  } else if (at != rowSessions_.end()) {
    int row = static_cast<int>(at - rowSessions_.begin()) + 1;
    rowSessions_.erase(at);
    grid->deleteRow(row);
    if (grid->rowCount() < 2) grid->setFixedRows(0);
  }
  showSessionCount();
}

void TServerForm::resyncSessions() {
  if (!startup_) return;
  grid->setFixedRows(0);
  grid->setRowCount(1);
  rowSessions_.clear();
  for (const SessionRow& row : startup_->operations().sessions().rows()) addSessionRow(row);
  showSessionCount();
}

void TServerForm::addSessionRow(const SessionRow& row) {
  grid->appendRow();
  int r = grid->rowCount() - 1;
  grid->setCell(0, r, std::to_string(row.employeeOid));
  grid->setCell(1, r, row.loginTime);
  grid->setCell(2, r, row.name);
  grid->setCell(3, r, row.peer);
  rowSessions_.push_back(row.sessionId);
  grid->setFixedRows(1);
}

void TServerForm::showSessionCount() {
  totalLogin->setCaption(big5("總登入: ") + std::to_string(rowSessions_.size()));
}

void TServerForm::appendLogLine(const std::string& line) { log->appendLine(line); }

void TServerForm::exitBackup() {
  tarvoDatabase& db = startup_->database();
  // A copy of a file whose writes may not be on disk would be trusted as a
  // backup, and rotate out a good one.
  if (db.isFileUnwritable()) {
    eventLog_.append(big5("資料庫檔案無法寫入, 不做結束備份."));
    return;
  }
  // Nothing may wait for a person while the program ends: a failure is
  // logged, not shown.
  try {
    TBackupForm backup(this, db);
    backup.onLog = [this](const std::string& line) { eventLog_.append(line); };
    backup.exitBackup();
  } catch (...) {
    eventLog_.append(big5("結束備份失敗: ") + forms::exceptionMessage(std::current_exception()));
  }
}

void TServerForm::backupTimerTimer() {
  if (!startup_) return;
  time_t now = forms::currentTime();
  // Measured from the calendar each time, so a daylight-saving day never
  // moves the later ticks.
  backupTimer.setInterval(static_cast<int>(msUntilMidnightTick(now)));
  tarvoDatabase& db = startup_->database();
  // The file took a fault only a restart mends: nothing is copied from it or
  // purged in it (the fault is in the log already).
  if (db.isFileUnwritable()) return;
  {
    TBackupForm backup(this, db);
    backup.onLog = [this](const std::string& line) { eventLog_.append(line); };
    backup.onDailyArchiveWritten = [this](const std::string& folder) {
      startup_->operations().setNewestBackupFolder(folder);
    };
    backup.dailyBackup();
  }
  purgeOldStaffMessages(db, now);
}

bool TServerForm::refusedForUnwritableFile() {
  if (!startup_->database().isFileUnwritable()) return false;
  ShowMessageBox(big5(kFileUnwritableText), this);
  return true;
}

void TServerForm::serverActionExecute() {
  if (!startup_ || refusedForUnwritableFile()) return;
  ServerSettingsHost host;
  host.serverRunning = startup_->serverRunning();
  host.listenPort = listenPort_;
  host.portGivenAtStartUp = options_.port >= 0;
  host.setListPageSize = [this](int rows) { startup_->operations().listPageSize = rows; };
  host.startServer = [this](int port) {
    listenPort_ = port;
    startServer();
  };
  varnel::serverActionExecute(startup_->database(), host, this);
  listenPort_ = host.listenPort;
}

void TServerForm::databaseActionExecute() {
  if (!startup_ || refusedForUnwritableFile()) return;
  TBackupForm backup(this, startup_->database());
  backup.onLog = [this](const std::string& line) { eventLog_.append(line); };
  backup.onCloseServer = [this] { stopServer(); };
  if (onRestoreEnded) backup.onEndProgram = onRestoreEnded;
  backup.showModal();
}

void TServerForm::helpActionExecute() {
  if (startup_) forms::shellOpenFile(startup_->database().rootPath() + "/server_help/index.htm");
}

void TServerForm::closeOnStopSignal() {
  stopSignalled_ = true;
  closeAfterDialogs();
}

void TServerForm::closeAfterDialogs() {
  bool dialogOpen = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* form = dynamic_cast<forms::Form*>(widget);
    if (form) {
      if (form != this && form->inModalLoop()) {
        form->forceModalResult(2);
        dialogOpen = true;
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal()) {
      // Qt's own file dialog of a backup or restore: the form that opened it
      // cannot leave its modal loop before this one returns.
      dialog->reject();
      dialogOpen = true;
    }
  }
  if (!dialogOpen) {
    close();
    return;
  }
  QPointer<TServerForm> window(this);
  QTimer::singleShot(50, this, [window] {
    if (window) window->closeAfterDialogs();
  });
}

void TServerForm::stopServer() {
  if (!startup_) return;
  backupTimer.setEnabled(false);
  startup_->operations().sessions().setListener(nullptr);
  startup_->stop();
  startup_.reset();
}

void TServerForm::FormClose(forms::CloseAction&) {
  if (!startup_) return;
  hide();
  actionList().setAllEnabled(false);
  backupTimer.setEnabled(false);
  exitBackup();
  if (stopSignalled_) {
    tellServerAbout(caption());
  } else {
    showServerAbout(caption(), this);
  }
  // No request may run in the engine while the program tears down.
  stopServer();
}

}  // namespace varnel
