// What a peer that never logs in tries against the server's file.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine286/cursor.h"
#include "server/dispatch/exception_log.h"

#include "running_server.h"

namespace varnel::test {
namespace {

class AnonymousAttack : public RunningServer {
 protected:
  AnonymousAttack() {
    adjustOptions = [this](ServerStartOptions& o) {
      o.exceptionLogRows = 5;
      o.preLoginFailureRowSeconds = rowSeconds;
    };
  }
  void truncatedLogins(int n) {
    for (int i = 0; i < n; i++) {
      std::unique_ptr<TestClient> peer = connect();
      peer->c.reset();
      peer->c.putInt(3);  // a version, and then nothing of what a login needs
      EXPECT_TRUE(peer->endsWithoutReply(1)) << i;
    }
  }
  int rowSeconds = 0;
};

class RepeatedAnonymousFailures : public AnonymousAttack {
 protected:
  RepeatedAnonymousFailures() { rowSeconds = 60; }
};

TEST_F(RepeatedAnonymousFailures, OneAddressGetsOneRowAndTheOthersKeepTheirs) {
  truncatedLogins(20);
  std::unique_ptr<TestClient> admin = loggedIn("ADMIN", "QUILT");
  admin->c.reset();
  admin->c.putString("Branch");
  EXPECT_TRUE(admin->endsWithoutReply(5));  // a failure after login has its row
  for (int wait = 0; wait < 100 && countOf("TarvoException") < 2; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(countOf("TarvoException"), 2);
}

TEST_F(AnonymousAttack, TruncatedLoginsKeepOnlyTheNewestFailureRows) {
  truncatedLogins(20);
  // The last failure may still be recording when its peer sees the close.
  for (int wait = 0; wait < 100 && countOf("TarvoException") < 5; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(countOf("TarvoException"), 5);

  // The newest are kept: a failure of another kind is among them.
  std::unique_ptr<TestClient> admin = loggedIn("ADMIN", "QUILT");
  admin->c.reset();
  admin->c.putString("Branch");
  EXPECT_TRUE(admin->endsWithoutReply(5));  // a get with no key
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool found = false;
  inspect([&] {
    dbCursor<TarvoException> rows(dbCursorForUpdate);
    ASSERT_EQ(rows.selectAll(), 5);
    for (TarvoException* r = rows.get(); r != nullptr; r = rows.next()) found = found || r->command == 5;
  });
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace varnel::test
