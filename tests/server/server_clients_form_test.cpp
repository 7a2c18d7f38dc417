// The server window with real clients: logins and logouts over loopback from
// several threads while the window's thread runs daily backups and purges.
// Nothing deadlocks, and the grid and the counter end equal to the sessions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

#include "engine286/file_layout.h"
#include "platform/backup_archive.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/test_support.h"
#include "running_server.h"
#include "server/backup_form.h"
#include "server/operations/password_hash.h"
#include "server/server_form.h"
#include "support/temp_dir.h"
#include "support/local_time.h"

namespace varnel {
namespace {

using forms::ScriptedResponder;

using varnel::test::localTime;

// Runs the window's events until the condition holds (at most 30 s).
bool pumpUntil(const std::function<bool()>& condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return true;
}

class ServerClientsFormTest : public testing::Test {
 protected:
  void SetUp() override { setPasswordIterations(1000); }
  void TearDown() override {
    forms::setCurrentTimeForTests(std::nullopt);
    setPasswordIterations(kDefaultPasswordIterations);
  }
  test::TempDir dir;
};

TEST_F(ServerClientsFormTest, LoginsAndLogoutsWhileBackupsRun) {
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 20;
  options.maxClient = 8;
  TServerForm window(options);
  window.show();
  ASSERT_TRUE(pumpUntil([&window] { return window.databaseOpen(); }));
  const int port = window.server()->listeningPort();
  ASSERT_NE(port, 0);
  SessionRegistry& sessions = window.server()->operations().sessions();

  constexpr int kClients = 6;
  constexpr int kRounds = 12;
  std::atomic<int> finished{0};
  std::atomic<int> failures{0};
  std::vector<std::unique_ptr<test::TestClient>> lastClients(kClients);
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto client = std::make_unique<test::TestClient>(port);
        if (client->login("ADMIN", "QUILT") <= 0) failures.fetch_add(1);
        if (round + 1 == kRounds) {
          lastClients[t] = std::move(client);  // stays logged in
        } else if (round % 2 == 0) {
          client->c.reset();
          if (!client->endsWithoutReply(11)) failures.fetch_add(1);
        }
        // Otherwise the connection just closes: the session end removes the row.
      }
      finished.fetch_add(1);
    });
  }
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int day = local.tm_mday;
  while (finished.load() < kClients) {
    forms::setCurrentTimeForTests(localTime(local.tm_year + 1900, local.tm_mon + 1, ++day, 0, 0, 1));
    window.backupTimerTimer();
    QCoreApplication::processEvents();
  }
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(std::filesystem::exists("VarnelNet0.tbf"));  // a daily backup ran meanwhile

  ASSERT_TRUE(pumpUntil([&] { return sessions.count() == kClients && window.grid->rowCount() - 1 == kClients; }))
      << sessions.count() << " sessions, " << window.grid->rowCount() - 1 << " rows";
  EXPECT_EQ(window.totalLogin->caption(), big5("總登入: ") + std::to_string(kClients));
  for (int row = 1; row <= kClients; ++row) {
    EXPECT_EQ(window.grid->cell(2, row), "Adminstrator");
    EXPECT_EQ(window.grid->cell(3, row), "127.0.0.1");
  }

  lastClients.clear();
  ASSERT_TRUE(pumpUntil([&] { return sessions.count() == 0 && window.grid->rowCount() == 1; }));
  EXPECT_EQ(window.totalLogin->caption(), big5("總登入: 0"));

  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Escape);
  window.close();
  EXPECT_FALSE(window.databaseOpen());
}

// A restore from an archive whose database the program could not serve is
// refused through the window while a client is logged in: the database
// stays open and served, its file unchanged, and the client's next request
// is answered, as is a new login.
TEST_F(ServerClientsFormTest, ARefusedRestoreKeepsServingTheClients) {
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 20;
  TServerForm window(options);
  bool ended = false;
  window.onRestoreEnded = [&ended](int) { ended = true; };
  window.show();
  ASSERT_TRUE(pumpUntil([&window] { return window.databaseOpen(); }));
  const int port = window.server()->listeningPort();
  auto client = std::make_unique<test::TestClient>(port);
  const int32_t admin = client->login("ADMIN", "QUILT");
  ASSERT_GT(admin, 0);

  // An archive of the database with one of its rows moved outside the file.
  const std::string root = std::filesystem::current_path().string();
  std::filesystem::create_directory("made");
  std::filesystem::copy_file("VarnelNet.tvo", "made/VarnelNet.tvo");
  {
    std::fstream file("made/VarnelNet.tvo", std::ios::in | std::ios::out | std::ios::binary);
    dbHeader header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    const uint32_t outside = uint32_t(std::filesystem::file_size("VarnelNet.tvo")) + 4096;
    for (const dbRoot& area : header.root) {
      file.seekp(area.indexOffset + uint64_t(admin) * sizeof(oid_t));
      file.write(reinterpret_cast<const char*>(&outside), sizeof outside);
    }
  }
  TBackupFile maker;
  const std::string archive = root + "/damaged.tbf";
  ASSERT_TRUE(maker.Backup("made/VarnelNet.tvo", archive)) << maker.LastError();
  std::filesystem::remove_all("made");

  forms::setFileDialogAnswerer([archive](forms::FileDialogKind, const forms::FileDialogRequest&) {
    return std::optional<std::string>(archive);
  });
  std::ifstream before("VarnelNet.tvo", std::ios::binary);
  const std::string fileBefore((std::istreambuf_iterator<char>(before)), {});
  std::string fileAfter;
  ScriptedResponder responder;
  responder.add([&fileAfter](forms::Form& f) {
    dynamic_cast<TBackupForm&>(f).restoreClick();
    // Before the form closes, which stores its settings.
    std::ifstream after("VarnelNet.tvo", std::ios::binary);
    fileAfter.assign(std::istreambuf_iterator<char>(after), {});
    f.forceModalResult(2);
  });
  responder.answerWithKey(Qt::Key_F4);      // the warning
  responder.answerWithKey(Qt::Key_Return);  // the refusal
  forms::pressKey(&window, Qt::Key_F3);
  forms::setFileDialogAnswerer(nullptr);
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(responder.shown()[2].labels, std::vector<std::string>{big5("修復失敗. 備份檔裡的資料庫已損壞.")});
  EXPECT_FALSE(ended);
  ASSERT_TRUE(window.databaseOpen());
  EXPECT_TRUE(window.serverRunning());
  EXPECT_TRUE(fileAfter == fileBefore);

  client->c.reset();
  client->c.putString("Employee");
  client->c.putInt(admin);
  ASSERT_TRUE(client->call(5));
  EXPECT_EQ(client->c.getInt(), -1);
  EXPECT_GT(test::TestClient(port).login("ADMIN", "QUILT"), 0);

  client.reset();
  ScriptedResponder closing;
  closing.answerWithKey(Qt::Key_Escape);
  window.close();
}

}  // namespace
}  // namespace varnel
