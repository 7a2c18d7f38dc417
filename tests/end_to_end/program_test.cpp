// The headless VarnelServer program: first run, a client session, a second
// instance on the same database, and a clean stop on SIGTERM.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "platform/big5_text.h"
#include "support/child_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using varnel::test::ChildProgram;
using varnel::test::TempDir;

// A VarnelServer child with its standard error stream in a file.
struct Child : ChildProgram {
  Child(const std::string& errPath, std::vector<std::string> args)
      : ChildProgram(VARNEL_SERVER_BINARY, std::move(args), errPath) {}
};

TEST(VarnelServerProgram, FirstRunServesStopsOnSigtermAndRefusesASecondInstance) {
  TempDir dir;
  Child server(dir.file("server.err"), {"--port=0", "--listen=127.0.0.1", "--admin-password=s3cret"});
  int port = server.port();
  ASSERT_NE(port, 0) << server.errors();
  std::string log = server.errors();
  EXPECT_NE(log.find("最多支援 2 個客戶端同一時間連線."), std::string::npos) << log;
  EXPECT_NE(log.find("你可以按 [伺服器設定] 鈕設定伺服器."), std::string::npos);
  EXPECT_NE(log.find("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"), std::string::npos);

  {
    auto sock = socket_t::connect(("127.0.0.1:" + std::to_string(port)).c_str(), socket_t::sock_global_domain, 1, 0);
    ASSERT_TRUE(sock->is_ok());
    WWWconnection c;
    c.sock = sock.get();
    c.readLimitSeconds = 20;
    c.putInt(3);
    c.putInt(0);
    c.putString("ADMIN");
    c.putString("S3CRET");  // "s3cret" as the login dialog sends it once typed
    ASSERT_TRUE(c.sendRequest(1));
    ASSERT_TRUE(c.receive());
    EXPECT_GT(c.getInt(), 0);
  }

  Child second(dir.file("second.err"), {"--port=0", "--listen=127.0.0.1"});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(second.errors().find("資料庫不能同時開啟."), std::string::npos) << second.errors();

  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait(), 0);

  // The stored port and the administrator survive a restart.
  Child again(dir.file("again.err"), {"--port=0", "--listen=127.0.0.1"});
  ASSERT_NE(again.port(), 0) << again.errors();
  EXPECT_EQ(again.errors().find("你可以按 [伺服器設定] 鈕設定伺服器."), std::string::npos);
  kill(again.pid(), SIGINT);
  EXPECT_EQ(again.wait(), 0);
}

}  // namespace
