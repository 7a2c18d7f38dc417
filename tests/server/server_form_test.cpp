// The server window against a real database in a temporary folder: first and
// second start-up, sessions mirrored from worker threads while backups run,
// the settings action, the midnight tick, the exit backup before the about
// box, a stop by signal that waits for nobody, and a screenshot.
#include "server/server_form.h"
#include "platform/forms/exception_guard.h"
#include "server/operations/unwritable_file.h"
#include "server/window_transaction.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <QUrl>
#include <thread>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "platform/mapped_file.h"
#include "platform/system_error_text.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "server/backup_form.h"
#include "server/midnight_job.h"
#include "server/operations/server_operations.h"
#include "server/operations/server_records.h"
#include "server/operations/stored_space.h"
#include "server/server_dialogs.h"
#include "server/settings_form.h"
#include "support/temp_dir.h"
#include "support/local_time.h"
#include "support/file_fault_seams.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using forms::Form;
using forms::ScriptedResponder;

using varnel::test::localTime;

void settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool portAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A loopback port nobody listens on now; the socket that found it is closed
// again, unless keep is given, which then holds it open (a taken port).
int freePort(int* keep = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(fd, 1);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (keep != nullptr) {
    *keep = fd;
  } else {
    close(fd);
  }
  return ntohs(address.sin_port);
}

// Answers the settings dialog with a port and "開啟伺服器 F5".
ScriptedResponder::Step startOnPort(int port) {
  return [port](Form& f) {
    dynamic_cast<TServerSetupForm&>(f).port->setText(std::to_string(port));
    forms::pressKey(&f, Qt::Key_F5);
  };
}

void setupDialogText(Form& f) { dynamic_cast<TServerSetupForm&>(f).port->setText("9100"); }

class ServerFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // The start-up stores today's real date as the last daily backup, so the
    // pinned clock stays on today's date.
    time_t real = time(nullptr);
    tm local{};
    localtime_r(&real, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    forms::setCurrentTimeForTests(localTime(year, month, day, 23, 59, 30));
    options.port = 0;  // any free port
    options.listenHost = "127.0.0.1";
    options.requestTimeout = 5;
  }
  void TearDown() override {
    setUnattendedNotice(nullptr);
    forms::setCurrentTimeForTests(std::nullopt);
  }

  std::unique_ptr<TServerForm> startWindow() {
    auto window = std::make_unique<TServerForm>(options);
    window->show();
    settle();
    return window;
  }

  // Sets "每次離開" in the stored backup settings.
  void setExitBackup(TServerForm& window) {
    dbCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    backup->everytime = true;
    backup.update();
    window.server()->database().commit();
  }

  // Runs events until the window's close stopped the server; false when it
  // did not within a generous minute.
  bool waitUntilClosed(TServerForm& window) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.databaseOpen() && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !window.databaseOpen();
  }

  // Once Qt's file dialog is the topmost modal window, a stop signal arrives.
  static void signalOnceAFileDialogIsOpen(TServerForm& window, bool& seen, int roundsLeft = 6000) {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      seen = true;
      window.closeOnStopSignal();
      // A dialog left open would hold the test forever; it fails instead.
      QTimer::singleShot(30000, dialog, [dialog] {
        ADD_FAILURE() << "the file dialog stayed open";
        dialog->reject();
      });
    } else if (roundsLeft > 0) {
      QTimer::singleShot(10, [&window, &seen, roundsLeft] {
        signalOnceAFileDialogIsOpen(window, seen, roundsLeft - 1);
      });
    }
  }

  std::vector<std::string> filesEndingIn(const std::string& ending) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Closes the window, answering the about box.
  void closeWindow(TServerForm& window) {
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Escape);
    window.close();
    settle();
    EXPECT_EQ(responder.shown().size(), 1u);
  }

  test::TempDir dir;
  ServerStartOptions options;
  int year = 0, month = 0, day = 0;  // today
};

TEST_F(ServerFormTest, FirstAndSecondStart) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  EXPECT_TRUE(fs::exists("VarnelNet.tvo"));
  EXPECT_EQ(window->caption(), big5("庫存管理系統 V.3"));
  EXPECT_TRUE(window->serverRunning());
  EXPECT_TRUE(portAccepts(window->server()->listeningPort()));
  EXPECT_EQ(window->listenPort(), window->server()->listeningPort());  // the command line's, not the stored 8001
  std::vector<std::string> lines = window->log->lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], big5("最多支援 2 個客戶端同一時間連線."));
  EXPECT_EQ(lines[1], big5("你可以按 [伺服器設定] 鈕設定伺服器."));
  EXPECT_EQ(lines[2], big5("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"));
  EXPECT_EQ(lines[4].rfind(big5("客戶端系統可以在 "), 0), 0u);
  EXPECT_EQ(window->totalLogin->caption(), big5("總登入: 0"));
  const std::vector<std::string> titles = {"ID", big5("登入時間"), big5("員工"), "IP"};
  const std::vector<int> widths = {1, 200, 350, 150};
  for (int col = 0; col < 4; ++col) {
    EXPECT_EQ(window->grid->cell(col, 0), titles[col]);
    EXPECT_EQ(window->grid->colWidth(col), widths[col]);
  }
  EXPECT_EQ(window->backupTimer.interval(), 31000);
  EXPECT_TRUE(window->backupTimer.enabled());
  {
    dbCursor<ServerSetup> setup;
    ASSERT_EQ(setup.selectAll(), 1);
    EXPECT_EQ(setup->port, 8001);
    EXPECT_TRUE(setup->autoStart);
    EXPECT_EQ(setup->maxCount, 25);
    EXPECT_EQ(setup->maxClient, 2);
    dbCursor<Employee> admin;
    ASSERT_EQ(admin.selectAll(), 1);
    EXPECT_STREQ(admin->id, "ADMIN");
    dbCursor<BackupRecord> backup;
    EXPECT_EQ(backup.selectAll(), 1);
    window->server()->database().commit();
  }
  closeWindow(*window);
  EXPECT_FALSE(window->databaseOpen());
  window.reset();

  auto second = startWindow();
  ASSERT_TRUE(second->databaseOpen());
  lines = second->log->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], big5("最多支援 2 個客戶端同一時間連線."));
  EXPECT_EQ(lines[1], big5("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"));
  closeWindow(*second);
}

TEST_F(ServerFormTest, FirstRunOpensTheHelpIndexWhenPresentAndHelpKeyTheServerHelp) {
  fs::create_directories("help");
  fs::create_directories("server_help");
  std::ofstream("help/index.htm") << "<html></html>";
  std::ofstream("server_help/index.htm") << "<html></html>";
  std::vector<std::string> opened;
  forms::setShellOpener([&opened](const QUrl& url) {
    opened.push_back(url.toLocalFile().toStdString());
    return true;
  });
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  forms::pressKey(window.get(), Qt::Key_F1);
  const std::string root = window->server()->database().rootPath();
  EXPECT_EQ(opened, (std::vector<std::string>{root + "/help/index.htm", root + "/server_help/index.htm"}));
  closeWindow(*window);
  window.reset();

  opened.clear();
  auto second = startWindow();  // not a first run
  EXPECT_TRUE(opened.empty());
  closeWindow(*second);
  forms::setShellOpener(nullptr);
}

TEST_F(ServerFormTest, SessionsFromWorkersWhileBackupsRun) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  tarvoDatabase& db = window->server()->database();
  SessionRegistry& sessions = window->server()->operations().sessions();
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      db.attach();
      for (int i = 0; i < 150; ++i) {
        // As the login and logout handlers do: under the exclusive lock.
        db.lock();
        uint64_t id = sessions.add(w, big5("員工"), "10.0.0." + std::to_string(w));
        db.commit();
        if (i % 3 != 0) {
          db.lock();
          sessions.remove(id);
          db.commit();
        }
        rounds.fetch_add(1);
      }
      db.detach();
    });
  }
  std::thread stopper([&] {
    for (auto& worker : workers) worker.join();
    done.store(true);
  });
  int ticks = 0;
  while (!done.load()) {
    forms::setCurrentTimeForTests(localTime(year, month, day + 1 + ticks, 0, 0, 1));
    window->backupTimerTimer();
    QCoreApplication::processEvents();
    ++ticks;
  }
  stopper.join();
  settle();
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(sessions.count(), 6 * 50);
  EXPECT_EQ(window->grid->rowCount() - 1, sessions.count());
  EXPECT_EQ(window->totalLogin->caption(), big5("總登入: ") + std::to_string(sessions.count()));
  auto rows = sessions.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(window->grid->cell(3, static_cast<int>(i) + 1), rows[i].peer);
  }
  closeWindow(*window);
}

// The first run is the one that finds no settings record, whether or not
// the database file was there before.
TEST_F(ServerFormTest, AFileWithoutSettingsIsAFirstRun) {
  {
    registerServerTables();
    tarvoDatabase db;
    ASSERT_TRUE(db.open("VarnelNet"));
    db.commit();
    db.close();
  }
  ASSERT_TRUE(fs::exists("VarnelNet.tvo"));
  fs::create_directories("help");
  std::ofstream("help/index.htm") << "<html></html>";
  std::vector<std::string> opened;
  forms::setShellOpener([&opened](const QUrl& url) {
    opened.push_back(url.toLocalFile().toStdString());
    return true;
  });
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  const std::string root = window->server()->database().rootPath();
  EXPECT_EQ(opened, std::vector<std::string>{root + "/help/index.htm"});
  EXPECT_EQ(window->log->lines().at(1), big5("你可以按 [伺服器設定] 鈕設定伺服器."));
  forms::setShellOpener(nullptr);
  closeWindow(*window);
}

// The administrator's password matters only to a first run. There, one the
// login dialog cannot send is refused in a message box naming the variable,
// and nothing is created; a database that holds its administrator starts.
TEST_F(ServerFormTest, ABadAdministratorPasswordIsRefusedOnlyByAFirstRun) {
  options.adminPassword = "   ";
  options.adminPasswordSource = "VARNEL_ADMIN_PASSWORD";
  const std::string refusal =
      big5("首次執行的管理員密碼 (VARNEL_ADMIN_PASSWORD) 不可以是空白: 登入視窗無法送出空白的密碼.");
  for (bool fileWithoutSettings : {false, true}) {
    SCOPED_TRACE(fileWithoutSettings);
    if (fileWithoutSettings) {
      registerServerTables();
      tarvoDatabase db;
      ASSERT_TRUE(db.open("VarnelNet"));
      db.commit();
      db.close();
    }
    const std::string shots = std::getenv("VARNEL_SHOTS") ? std::string(std::getenv("VARNEL_SHOTS")) + "/" : "";
    ScriptedResponder responder;
    responder.add([&shots](Form& box) {
      EXPECT_TRUE(forms::renderToPng(box, shots + "server_admin_password_refused.png"));
      forms::pressKey(&box, Qt::Key_Return);
    });
    auto window = startWindow();
    EXPECT_FALSE(window->databaseOpen());
    EXPECT_EQ(window->startUpResult(), ServerStartup::PasswordRefused);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{refusal});
    EXPECT_EQ(fs::exists("VarnelNet.tvo"), fileWithoutSettings);  // no file made for it
    EXPECT_EQ(window->log->lines(), std::vector<std::string>{refusal});
  }

  options.adminPassword = "QUILT";
  closeWindow(*startWindow());  // the first run
  options.adminPassword = "   ";
  std::unique_ptr<TServerForm> window;
  {
    ScriptedResponder responder;
    window = startWindow();
    EXPECT_TRUE(responder.shown().empty());
  }
  EXPECT_TRUE(window->databaseOpen());
  EXPECT_TRUE(window->serverRunning());
  closeWindow(*window);
}

// A database file emptied to 0 bytes is refused in a box that names the
// file and the cause, as a damaged one is; it is not taken for a first run.
TEST_F(ServerFormTest, AnEmptyDatabaseFileIsRefusedInABoxNamingTheFileAndTheCause) {
  std::ofstream("VarnelNet.tvo").close();
  const std::string refusal =
      big5("資料庫開啟錯誤. VarnelNet.tvo 是空檔案 (0 位元組), 裡面的資料已經不見了. "
           "請將它移到別處 (不要刪除) 後重新啟動伺服器, 再從備份修復.");
  const std::string shots = std::getenv("VARNEL_SHOTS") ? std::string(std::getenv("VARNEL_SHOTS")) + "/" : "";
  ScriptedResponder responder;
  responder.add([&shots](Form& box) {
    EXPECT_TRUE(forms::renderToPng(box, shots + "server_empty_database_refused.png"));
    forms::pressKey(&box, Qt::Key_Return);
  });
  testing::internal::CaptureStderr();
  auto window = startWindow();
  const std::string standardError = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window->databaseOpen());
  EXPECT_EQ(window->startUpResult(), ServerStartup::OpenFailed);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{refusal});
  EXPECT_NE(standardError.find(big5ToUtf8(refusal)), std::string::npos) << standardError;
  EXPECT_EQ(fs::file_size("VarnelNet.tvo"), 0u);
}

// A file the engine's own checks refuse while opening it (here: larger than
// a database file can be) is refused in a box in the operator's words, as a
// damaged one is, and left as it was.
TEST_F(ServerFormTest, AFileTheEngineCannotReadIsRefusedInABox) {
  std::ofstream("VarnelNet.tvo").close();
  ASSERT_EQ(truncate("VarnelNet.tvo", 3LL << 30), 0);  // sparse: takes no room
  const std::string refusal =
      big5("資料庫開啟錯誤. VarnelNet.tvo 已損壞, 或不是這個伺服器的資料庫檔案. "
           "請將它移到別處 (不要刪除) 後重新啟動伺服器, 再從備份修復.");
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  auto window = startWindow();
  EXPECT_FALSE(window->databaseOpen());
  EXPECT_EQ(window->startUpResult(), ServerStartup::OpenFailed);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{refusal});
  EXPECT_EQ(fs::file_size("VarnelNet.tvo"), 3ULL << 30);
}

TEST_F(ServerFormTest, MidnightTickBacksUpAndPurges) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  tarvoDatabase& db = window->server()->database();
  EmpMsg old;
  old.transDate = dbDateTime(localTime(year, month, day - 6, 0, 0, 0));
  old.message = "old";
  insert(old);
  EmpMsg kept;
  kept.transDate = dbDateTime(localTime(year, month, day - 6, 0, 0, 1));
  kept.message = "kept";
  insert(kept);
  db.commit();
  EXPECT_FALSE(fs::exists("VarnelNet0.tbf"));

  const time_t tick = localTime(year, month, day + 1, 0, 0, 1);
  forms::setCurrentTimeForTests(tick);
  window->backupTimerTimer();
  EXPECT_TRUE(fs::exists("VarnelNet0.tbf"));
  EXPECT_EQ(window->backupTimer.interval(), msUntilMidnightTick(tick));
  EXPECT_EQ(window->server()->operations().newestBackupFolder(), db.rootPath());
  dbCursor<EmpMsg> messages;
  ASSERT_EQ(messages.selectAll(), 1);
  EXPECT_STREQ(messages->message, "kept");
  db.commit();
  closeWindow(*window);
}

TEST_F(ServerFormTest, SettingsActionChangesThePageSizeAtOnce) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  ScriptedResponder responder;
  responder.add([](Form& f) {
    auto& dialog = dynamic_cast<TServerSetupForm&>(f);
    EXPECT_FALSE(dialog.startAction->enabled());
    dialog.maxCount->setText("10");
    forms::pressKey(&f, Qt::Key_F2);
  });
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(window->server()->operations().listPageSize.load(), 10);
  closeWindow(*window);
}

TEST_F(ServerFormTest, CloseMakesTheExitBackupBeforeTheAboutBox) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  {
    dbCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    backup->everytime = true;
    backup.update();
    window->server()->database().commit();
  }
  bool archiveBeforeAbout = false;
  ScriptedResponder responder;
  responder.add([&archiveBeforeAbout](Form& f) {
    archiveBeforeAbout = fs::exists("VarnelNet0T.tbf");
    f.setModalResult(1);
  });
  window->close();
  settle();
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].caption, big5("關於我們"));
  EXPECT_TRUE(archiveBeforeAbout);
  EXPECT_FALSE(window->databaseOpen());
}

class ServerFormStoppedTest : public ServerFormTest {
 protected:
  // A window whose stored settings say: do not start the listener; port:
  // the command line's, -1 for none.
  std::unique_ptr<TServerForm> startStoppedWindow(int port = -1) {
    {
      auto window = startWindow();
      EXPECT_TRUE(window->databaseOpen());
      dbCursor<ServerSetup> setup(dbCursorForUpdate);
      EXPECT_EQ(setup.selectAll(), 1);
      setup->autoStart = false;
      setup.update();
      window->server()->database().commit();
      closeWindow(*window);
    }
    options.port = port;
    return startWindow();
  }
};

// Started with --port while the listener does not start with the program:
// the settings dialog shows that port, "開啟伺服器 F5" listens on it, and the
// stored port changes only when the dialog is saved.
TEST_F(ServerFormStoppedTest, APortGivenAtStartUpIsTheOneTheSettingsShowAndStart) {
  const int port = freePort();
  auto window = startStoppedWindow(port);
  ASSERT_TRUE(window->databaseOpen());
  EXPECT_FALSE(window->serverRunning());
  auto storedPort = [&window] {
    dbCursor<ServerSetup> setup;
    EXPECT_EQ(setup.selectAll(), 1);
    const int stored = setup->port;
    window->server()->database().commit();
    return stored;
  };
  std::vector<std::string> shown;
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    shown.push_back(dynamic_cast<TServerSetupForm&>(f).port->text());
    forms::pressKey(&f, Qt::Key_Escape);
  });
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_EQ(storedPort(), 8001);
  responder.add([&](Form& f) {
    shown.push_back(dynamic_cast<TServerSetupForm&>(f).port->text());
    forms::pressKey(&f, Qt::Key_F5);
  });
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_EQ(shown, (std::vector<std::string>{std::to_string(port), std::to_string(port)}));
  ASSERT_TRUE(window->serverRunning());
  EXPECT_EQ(window->server()->listeningPort(), port);
  EXPECT_TRUE(portAccepts(port));
  EXPECT_EQ(storedPort(), port);  // saved with "開啟伺服器 F5"
  closeWindow(*window);
}

TEST_F(ServerFormStoppedTest, WithoutAutoStartNothingListensUntilTheSettingsStartItOnTheNewPort) {
  auto window = startStoppedWindow();
  ASSERT_TRUE(window->databaseOpen());
  EXPECT_FALSE(window->serverRunning());
  EXPECT_EQ(window->log->lines(), (std::vector<std::string>{big5("最多支援 2 個客戶端同一時間連線."),
                                                           big5("你可以按 [伺服器設定] 鈕設定和開始伺服器.")}));
  const int port = freePort();
  ScriptedResponder responder;
  responder.add(startOnPort(port));
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_TRUE(window->serverRunning());
  EXPECT_EQ(window->server()->listeningPort(), port);
  EXPECT_EQ(window->listenPort(), port);
  EXPECT_TRUE(portAccepts(port));
  std::vector<std::string> lines = window->log->lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string portText = ":" + std::to_string(port) + big5(" 下載. ");
  EXPECT_NE(lines[4].find(portText), std::string::npos) << lines[4];
  EXPECT_EQ(responder.shown().size(), 1u);  // no restart notice while stopped
  closeWindow(*window);
}

TEST_F(ServerFormStoppedTest, ATakenPortIsReportedAndTheStartCanBeTriedAgain) {
  auto window = startStoppedWindow();
  ASSERT_TRUE(window->databaseOpen());
  int holder = -1;
  const int taken = freePort(&holder);
  ScriptedResponder responder;
  responder.add(startOnPort(taken));
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_FALSE(window->serverRunning());
  std::vector<std::string> lines = window->log->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind(big5("伺服器無法開啟 Port ") + std::to_string(taken) + ": ", 0), 0u) << lines[2];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(big5("伺服器已開啟")), std::string::npos);
    EXPECT_EQ(line.find(":0 "), std::string::npos);
  }
  close(holder);

  // The start action is still there: another port works.
  const int port = freePort();
  bool startEnabled = false;
  responder.add([&](Form& f) {
    startEnabled = dynamic_cast<TServerSetupForm&>(f).startAction->enabled();
    dynamic_cast<TServerSetupForm&>(f).port->setText(std::to_string(port));
    if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
      forms::renderToPng(f, std::string(shots) + "/server_settings_new_port.png");
    }
    startOnPort(port)(f);
  });
  forms::pressKey(window.get(), Qt::Key_F2);
  settle();
  EXPECT_TRUE(startEnabled);
  EXPECT_TRUE(window->serverRunning());
  EXPECT_EQ(window->server()->listeningPort(), port);
  closeWindow(*window);
}

TEST_F(ServerFormTest, RestoreWithAClientConnectedStopsTheServerFirst) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  std::vector<int> endCodes;
  window->onRestoreEnded = [&endCodes](int code) { endCodes.push_back(code); };
  {
    dbCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    backup->everytime = true;  // the exit backup must not run after a restore
    backup.update();
    window->server()->database().commit();
  }
  const std::string archive = fs::current_path().string() + "/before.tbf";
  auto answers = std::make_shared<std::vector<std::string>>(std::vector<std::string>{archive, archive});
  forms::setFileDialogAnswerer([answers](forms::FileDialogKind, const forms::FileDialogRequest&) {
    std::optional<std::string> next;
    if (!answers->empty()) {
      next = answers->front();
      answers->erase(answers->begin());
    }
    return next;
  });
  // A client that connected and sits silent: its worker waits in a read.
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(window->server()->listeningPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  ScriptedResponder responder;
  tarvoDatabase& db = window->server()->database();
  responder.add([&db](Form& f) {
    auto& backup = dynamic_cast<TBackupForm&>(f);
    backup.backupClick();
    // The database changes after the backup.
    dbCursor<ServerSetup> setup(dbCursorForUpdate);
    setup.selectAll();
    setup->maxCount = 99;
    setup.update();
    db.commit();
    backup.restoreClick();
    f.forceModalResult(2);
  });
  responder.answerWithKey(Qt::Key_Return);  // 備份完成.
  responder.answerWithKey(Qt::Key_F4);      // the warning
  responder.answerWithKey(Qt::Key_Return);  // 修復完成.
  forms::pressKey(window.get(), Qt::Key_F3);
  settle();
  forms::setFileDialogAnswerer(nullptr);
  close(client);
  ASSERT_EQ(responder.shown().size(), 4u);
  const std::string kept = fs::current_path().string() + "/VarnelNet.before-restore.tvo";
  EXPECT_EQ(responder.shown()[3].labels,
            std::vector<std::string>{big5("修復完成. 請重新執行程式. 被取代的資料庫保留為 ") + kept + "."});
  EXPECT_EQ(endCodes, std::vector<int>{0});
  EXPECT_FALSE(window->databaseOpen());
  EXPECT_TRUE(fs::exists(kept));

  ScriptedResponder none;
  window->close();
  settle();
  EXPECT_TRUE(none.shown().empty());
  EXPECT_FALSE(fs::exists("VarnelNet0T.tbf"));

  tarvoDatabase reopened;
  ASSERT_TRUE(reopened.open("VarnelNet"));
  {
    dbCursor<ServerSetup> setup;
    ASSERT_EQ(setup.selectAll(), 1);
    EXPECT_EQ(setup->maxCount, 25);
  }
  reopened.close();
  // The replaced database, with the change made after the backup.
  ASSERT_TRUE(reopened.open("VarnelNet", kept.c_str()));
  {
    dbCursor<ServerSetup> setup;
    ASSERT_EQ(setup.selectAll(), 1);
    EXPECT_EQ(setup->maxCount, 99);
  }
  reopened.close();
}

TEST_F(ServerFormTest, AStopRequestCancelsAnOpenDialogBeforeClosing) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  ScriptedResponder responder;
  responder.add([&window](Form& f) {
    setupDialogText(f);
    window->closeAfterDialogs();
  });
  responder.answerWithKey(Qt::Key_Escape);  // the about box
  forms::pressKey(window.get(), Qt::Key_F2);
  for (int i = 0; i < 200 && window->databaseOpen(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(window->databaseOpen());
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[1].caption, big5("關於我們"));
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  {
    dbCursor<ServerSetup> setup;
    ASSERT_EQ(setup.selectAll(), 1);
    EXPECT_EQ(setup->port, 8001);  // the cancelled dialog stored nothing
  }
  db.close();
}

// SIGTERM and SIGINT with a display: the window closes as "離開系統" does, the
// exit backup included, and no about box keeps the stopped server waiting.
TEST_F(ServerFormTest, AStopSignalClosesWithTheExitBackupAndWaitsForNobody) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  setExitBackup(*window);
  ScriptedResponder responder;
  window->closeOnStopSignal();
  EXPECT_TRUE(waitUntilClosed(*window));
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_TRUE(fs::exists("VarnelNet0T.tbf"));
  EXPECT_FALSE(window->isVisible());
}

// After a flush to disk failed, the midnight tick copies and purges nothing,
// and a stop signal closes the window without the exit backup of a file
// that can no longer be trusted, and without a box that nobody would
// answer; the log says why.
TEST_F(ServerFormTest, AfterAFailedFlushAStopSignalMakesNoExitBackupAndShowsNothing) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  setExitBackup(*window);
  tarvoDatabase& db = window->server()->database();
  MappedFile::dataSyncHook = &varnel::test::failingDataSync;
  varnel::test::syncsToFail = 1;
  {
    dbCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    backup->totalBackup = 5;
    backup.update();
  }
  EXPECT_THROW(db.commit(), dbFileUnwritable);
  MappedFile::dataSyncHook = nullptr;
  ASSERT_TRUE(db.isFileUnwritable());

  {
    // A change the window makes after the fault (a maintenance form opened
    // before it) is refused in the operator's words, not the engine's.
    ScriptedResponder refusal;
    forms::runGuarded([&] {
      WindowTransaction transaction(db);
      dbCursor<BackupRecord> backup(dbCursorForUpdate);
      backup.selectAll();
    });
    ASSERT_EQ(refusal.shown().size(), 1u);
    EXPECT_EQ(refusal.shown()[0].labels, std::vector<std::string>{big5(kFileUnwritableText)});
  }

  ScriptedResponder responder;
  forms::setCurrentTimeForTests(localTime(year, month, day + 1, 0, 0, 1));
  window->backupTimerTimer();
  window->closeOnStopSignal();
  EXPECT_TRUE(waitUntilClosed(*window));
  EXPECT_TRUE(responder.shown().empty()) << responder.shown().front().caption;
  EXPECT_TRUE(filesEndingIn(".tbf").empty());
  std::vector<std::string> lines = window->eventLog().lines();
  auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  EXPECT_TRUE(logged(big5("資料庫檔案無法寫入磁碟: ") + errorReasonText(EIO)));
  EXPECT_TRUE(logged(big5("資料庫檔案無法寫入, 不做結束備份.")));
}

// An exception that ends an action of the window is shown in the operator's
// words: the database file's faults as the log says them, anything else as
// the server's fault with the exception's own words kept.
TEST_F(ServerFormTest, AnExceptionThatEndsAnActionIsShownInTheOperatorsWords) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  struct Case {
    std::function<void()> raise;
    std::string shown;  // Big5
  } cases[] = {
      {[] { throw dbFileUnwritable(dbDatabase::FileError, "Failed to flush database file", EIO); },
       big5(kFileUnwritableText)},
      {[] { throw dbOutOfSpace(dbDatabase::OutOfMemoryError, nullptr, 100); }, big5(kNoSpaceText)},
      {[] { dbCheck(false); }, big5("伺服器發生錯誤 (資料庫引擎的內部檢查失敗).")},
      {[] { throw std::runtime_error("the client program file cannot be read"); },
       big5("伺服器發生錯誤 (the client program file cannot be read).")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(big5ToUtf8(c.shown));
    ScriptedResponder responder;
    forms::runGuarded(c.raise);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{c.shown});
  }
  closeWindow(*window);
}

// A signal while Qt's own file dialog is open (the backup form's "執行備份"):
// the dialog and the form are cancelled, nothing is written but the exit
// backup, and the window closes.
TEST_F(ServerFormTest, AStopSignalCancelsAnOpenFileDialog) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  setExitBackup(*window);
  bool fileDialogSeen = false;
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    QTimer::singleShot(0, [&] { signalOnceAFileDialogIsOpen(*window, fileDialogSeen); });
    forms::clickAt(dynamic_cast<TBackupForm&>(f).backup);
  });
  forms::pressKey(window.get(), Qt::Key_F3);
  EXPECT_TRUE(waitUntilClosed(*window));
  EXPECT_TRUE(fileDialogSeen);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].caption, big5("備份"));
  EXPECT_EQ(filesEndingIn(".tbf"), std::vector<std::string>{"VarnelNet0T.tbf"});
}

TEST_F(ServerFormTest, UnattendedRunEchoesTheLogAndShowsNothing) {
  std::vector<std::string> notices;
  setUnattendedNotice([&notices](const std::string& text) { notices.push_back(text); });
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  ScriptedResponder responder;
  window->close();
  settle();
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_EQ(notices, std::vector<std::string>{big5("庫存管理系統 V.3 伺服器 2018")});
}

TEST_F(ServerFormTest, Screenshot) {
  auto window = startWindow();
  ASSERT_TRUE(window->databaseOpen());
  SessionRegistry& sessions = window->server()->operations().sessions();
  sessions.add(1, "Adminstrator", "192.168.1.20");
  sessions.add(7, big5("陳大文"), "192.168.1.31");
  settle();
  window->resize(1024, 600);
  const char* shots = std::getenv("VARNEL_SHOTS");
  std::string path = (shots ? std::string(shots) + "/" : std::string()) + "server_window.png";
  EXPECT_TRUE(forms::renderToPng(*window, path));
  closeWindow(*window);
}

}  // namespace
}  // namespace varnel
