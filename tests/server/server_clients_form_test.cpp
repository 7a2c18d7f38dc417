// The server window with real clients: logins and logouts over loopback from
// several threads while the window's thread runs daily backups and purges.
// Nothing deadlocks, and the grid and the counter end equal to the sessions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/test_support.h"
#include "running_server.h"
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

}  // namespace
}  // namespace varnel
