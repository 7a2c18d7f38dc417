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
#include <cstdlib>
#include <fstream>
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

namespace {

struct Output {
  int status = -1;
  std::string text;  // the standard output
};

// Runs the program to its end with the arguments (no quoting needed).
Output run(const std::string& arguments) {
  Output out;
  FILE* pipe = popen((std::string(VARNEL_SERVER_BINARY) + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
  int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// --help lists every option on a line of its own and ends with 0, as -h and
// --version do; nothing is opened or created.
TEST(VarnelServerProgram, HelpListsEveryOptionAndVersionNamesTheProtocol) {
  TempDir dir;
  const std::vector<std::string> options = {"--port=N", "--listen=HOST", "--max-client=N", "--request-timeout=S",
                                            "--messages-per-sender=N", "--message-bytes-per-sender=N",
                                            "--admin-password=TEXT", "--company-name=TEXT", "-h, --help", "--version"};
  for (const char* asked : {"--help", "-h", "--port=1 --help"}) {
    SCOPED_TRACE(asked);
    Output help = run(asked);
    EXPECT_EQ(help.status, 0);
    for (const std::string& option : options) {
      EXPECT_NE(help.text.find("\n  " + option + " "), std::string::npos) << option << "\n" << help.text;
    }
    EXPECT_EQ(help.text.find("--screenshot"), std::string::npos);  // the window program's only
  }
  Output version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "VarnelServerHeadless, protocol version 3\n");
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_FALSE(std::ifstream("VarnelNet.tvo").good());
}

// The administrator's password is judged only when a first run needs it: a
// first run with one the login dialog cannot send ends with 2, naming the
// variable, and leaves no database; an existing database starts all the same.
TEST(VarnelServerProgram, ABadAdministratorPasswordStopsOnlyAFirstRun) {
  TempDir dir;
  setenv("VARNEL_ADMIN_PASSWORD", "  ", 1);
  {
    Child refused(dir.file("refused.err"), {"--port=0", "--listen=127.0.0.1"});
    EXPECT_EQ(refused.wait(), 2);
    EXPECT_NE(refused.errors().find("首次執行的管理員密碼 (VARNEL_ADMIN_PASSWORD) 不可以是空白"), std::string::npos)
        << refused.errors();
    EXPECT_FALSE(std::ifstream("VarnelNet.tvo").good());
  }
  {
    Child first(dir.file("first.err"), {"--port=0", "--listen=127.0.0.1", "--admin-password=QUILT"});
    ASSERT_NE(first.port(), 0) << first.errors();
    kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(), 0);
  }
  Child again(dir.file("again.err"), {"--port=0", "--listen=127.0.0.1"});
  EXPECT_NE(again.port(), 0) << again.errors();
  kill(again.pid(), SIGTERM);
  EXPECT_EQ(again.wait(), 0);
  unsetenv("VARNEL_ADMIN_PASSWORD");
}

// A listen address that does not resolve is logged once, and the program ends.
TEST(VarnelServerProgram, AnUnknownListenHostIsLoggedOnce) {
  TempDir dir;
  Child server(dir.file("server.err"), {"--port=0", "--listen=no-such-host.invalid"});
  EXPECT_EQ(server.wait(), 1);
  const std::string log = server.errors();
  const std::string failure = "伺服器無法開啟 Port 0";
  size_t first = log.find(failure);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(failure, first + 1), std::string::npos) << log;
}

}  // namespace
