// The headless VarnelServer program: first run, a client session, a second
// instance on the same database, a clean stop on SIGTERM, and its command
// line: help, version and refused options.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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
#include "support/operator_lines.h"
#include "support/held_port.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using varnel::test::ChildProgram;
using varnel::test::englishLines;
using varnel::test::HeldLoopbackPort;
using varnel::test::joined;
using varnel::test::TempDir;

// A VarnelServer child with its standard error stream in a file.
struct Child : ChildProgram {
  Child(const std::string& errPath, std::vector<std::string> args)
      : ChildProgram(VARNEL_SERVER_BINARY, std::move(args), errPath) {}
};

// ADMIN's login with the password on a connection of its own: the reply's
// status (the employee's object id when accepted), or 0 when none came.
int32_t adminLogin(int port, const char* password) {
  auto sock = socket_t::connect(("127.0.0.1:" + std::to_string(port)).c_str(), socket_t::sock_global_domain, 1, 0);
  if (!sock->is_ok()) return 0;
  WWWconnection c;
  c.sock = sock.get();
  c.readLimitSeconds = 20;
  c.putInt(3);
  c.putInt(0);
  c.putString("ADMIN");
  c.putString(password);
  if (!c.sendRequest(1) || !c.receive()) return 0;
  return c.getInt();
}

TEST(VarnelServerProgram, FirstRunServesStopsOnSigtermAndRefusesASecondInstance) {
  TempDir dir;
  Child server(dir.file("server.err"), {"--port=0", "--listen=127.0.0.1", "--admin-password=s3cret"});
  int port = server.port();
  ASSERT_NE(port, 0) << server.errors();
  std::string log = server.errors();
  EXPECT_NE(log.find("最多支援 2 個客戶端同一時間連線."), std::string::npos) << log;
  EXPECT_NE(log.find("你可以按 [伺服器設定] 鈕設定伺服器."), std::string::npos);
  EXPECT_NE(log.find("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"), std::string::npos);
  // The port in the operator's words, and beside it the fixed line scripts read.
  EXPECT_NE(log.find("VarnelServerHeadless: 伺服器在 Port " + std::to_string(port) + " 接受連線.\n"
                     "VarnelServer: listening on port " + std::to_string(port) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(joined(englishLines(log)), "");

  EXPECT_GT(adminLogin(port, "S3CRET"), 0);  // "s3cret" as the login dialog sends it once typed

  Child second(dir.file("second.err"), {"--port=0", "--listen=127.0.0.1"});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_NE(second.errors().find("資料庫不能同時開啟."), std::string::npos) << second.errors();
  EXPECT_EQ(joined(englishLines(second.errors())), "");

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

// --help lists every option on a line of its own, in the operator's
// language, and ends with 0, as -h and --version do; nothing is opened or
// created.
TEST(VarnelServerProgram, HelpListsEveryOptionAndVersionNamesTheProtocol) {
  TempDir dir;
  const std::vector<std::string> options = {"--port=N", "--listen=HOST", "--max-client=N", "--request-timeout=S",
                                            "--messages-per-sender=N", "--message-bytes-per-sender=N",
                                            "--admin-password=TEXT", "--company-name=TEXT", "-h, --help", "--version"};
  for (const char* asked : {"--help", "-h", "--port=1 --help", "--port 1 -h"}) {
    SCOPED_TRACE(asked);
    Output help = run(asked);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.text.rfind("用法: VarnelServerHeadless [選項]...\n", 0), 0u) << help.text;
    for (const std::string& option : options) {
      EXPECT_NE(help.text.find("\n  " + option + " "), std::string::npos) << option << "\n" << help.text;
    }
    EXPECT_NE(help.text.find("0 到 65535"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("--port 8153"), std::string::npos) << help.text;  // both ways to give a value
    const size_t company = help.text.find("\n  --company-name=TEXT ");
    ASSERT_NE(company, std::string::npos);
    const std::string companyLine = help.text.substr(company + 1, help.text.find('\n', company + 1) - company - 1);
    EXPECT_NE(companyLine.find("最多 128 個中文字或 256 個英數字"), std::string::npos) << companyLine;
    EXPECT_EQ(help.text.find("--screenshot"), std::string::npos);  // the window program's only
  }
  Output version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "VarnelServerHeadless, 通訊協定版本 3\n");
  // A value that looks like --help is the option's value, not a request for help.
  EXPECT_EQ(run("--company-name -h --bogus").status, 2);
  EXPECT_FALSE(std::ifstream("VarnelNet.tvo").good());
}

// A refused option ends the program with 2 before anything is opened, with
// one line in the operator's language that names the option and, for a
// number, the range it must lie in.
TEST(VarnelServerProgram, ARefusedOptionIsNamedWithWhatItMustBe) {
  // 129 Chinese characters: 258 bytes in Big5.
  std::string bigCompanyName;
  for (int i = 0; i < 129; ++i) bigCompanyName += "店";
  const std::string kCompanyNameTooLong =
      "--company-name 太長: 最多 128 個中文字或 256 個英數字 (登入的回覆以 Big5 的 256 位元組為限).";
  const std::string kUnknownHost =
      "--listen 的主機 \"no-such-host.invalid\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after "VarnelServerHeadless: "
  } cases[] = {
      {{"--port=70000"}, "--port 的值 \"70000\" 不正確: 請輸入 0 到 65535 的整數."},
      {{"--port=abc"}, "--port 的值 \"abc\" 不正確: 請輸入 0 到 65535 的整數."},
      {{"--port", "-1"}, "--port 的值 \"-1\" 不正確: 請輸入 0 到 65535 的整數."},
      {{"--max-client=0"}, "--max-client 的值 \"0\" 不正確: 請輸入 1 到 256 的整數."},
      {{"--request-timeout="}, "--request-timeout 的值 \"\" 不正確: 請輸入 1 到 86400 的整數."},
      {{"--listen=127.0.0.1", "--port"}, "--port 後面少了它的值: 請寫成 --port=N 或 --port N."},
      {{"--bogus"}, "不明的選項 --bogus (--help 列出所有選項)."},
      {{"--port8153"}, "不明的選項 --port8153 (--help 列出所有選項)."},
      {{"--company-name=Shop\xF0\x9F\x98\x80"}, "--company-name 含有 Big5 沒有的字元: 登入的回覆無法送出它."},
      {{"--company-name", "\xF0\x9F\x98\x80"}, "--company-name 含有 Big5 沒有的字元: 登入的回覆無法送出它."},
      {{"--company-name=" + std::string(257, 'C')}, kCompanyNameTooLong},
      {{"--company-name", bigCompanyName}, kCompanyNameTooLong},
      {{"--listen=no-such-host.invalid"}, kUnknownHost},
      {{"--listen", "no-such-host.invalid"}, kUnknownHost},
      {{"--screenshot=window.png"}, "不明的選項 --screenshot=window.png (--help 列出所有選項)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    Child refused(dir.file("refused.err"), c.arguments);
    EXPECT_EQ(refused.wait(), 2);
    EXPECT_EQ(refused.errors(), "VarnelServerHeadless: " + c.message + "\n");
    EXPECT_FALSE(std::ifstream("VarnelNet.tvo").good());
  }
}

// A value may follow its option after a space, as on most command lines.
TEST(VarnelServerProgram, AValueMayFollowItsOptionAfterASpace) {
  TempDir dir;
  Child server(dir.file("server.err"), {"--port", "0", "--listen", "127.0.0.1", "--admin-password", "s3cret",
                                        "--company-name", "Shop"});
  int port = server.port();
  ASSERT_NE(port, 0) << server.errors();
  EXPECT_GT(adminLogin(port, "S3CRET"), 0);
  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait(), 0);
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

// The longest company name the login reply carries is taken, in letters or
// in Chinese characters.
TEST(VarnelServerProgram, TheLongestCompanyNameIsTaken) {
  std::string chinese;
  for (int i = 0; i < 128; ++i) chinese += "店";
  for (const std::string& name : {std::string(256, 'C'), chinese}) {
    TempDir dir;
    Child server(dir.file("server.err"), {"--port=0", "--listen=127.0.0.1", "--company-name=" + name});
    EXPECT_NE(server.port(), 0) << server.errors();
    kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait(), 0);
  }
}

// A port that cannot be opened ends the program with 1, told in the
// operator's words with the reason, beside the fixed line scripts read.
TEST(VarnelServerProgram, APortInUseEndsItWithTheReason) {
  HeldLoopbackPort held;
  ASSERT_NE(held.port(), 0);
  const std::string busyPort = std::to_string(held.port());

  TempDir dir;
  Child server(dir.file("server.err"), {"--port=" + busyPort, "--listen=127.0.0.1"});
  EXPECT_EQ(server.wait(), 1);
  const std::string log = server.errors();
  EXPECT_NE(log.find("伺服器無法開啟 Port " + busyPort + ": 位址已被使用"), std::string::npos) << log;
  EXPECT_NE(log.find("VarnelServerHeadless: 伺服器沒有接受連線, 程式結束.\nVarnelServer: not listening\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(joined(englishLines(log)), "");
}

}  // namespace
