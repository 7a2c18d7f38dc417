// The two programs together: VarnelServerHeadless on a free loopback port, and
// VarnelClient started in a folder whose "clientLogin.cfg" names that port,
// logging in by itself (--login) and rendering its main window
// (--screenshot); a wrong password ends it with 1 and the reason on the
// standard error stream.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/text_bounds.h"
#include "support/child_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using varnel::test::ChildProgram;
using varnel::test::TempDir;

// A program started in its own folder, offscreen, with no login taken from
// the test's own environment; its standard error stream in that folder.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("VARNEL_LOGIN_", 0) == 0 || entry.rfind("VARNEL_ADMIN_PASSWORD=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct Child : ChildProgram {
  Child(const std::string& program, const std::string& folder, std::vector<std::string> args,
        const std::vector<std::string>& extraEnvironment = {})
      : ChildProgram(program, std::move(args), folder + "/stderr.txt", folder, childEnvironment(extraEnvironment)) {}
};

class ClientProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("server"));
    std::filesystem::create_directory(dir.file("client"));
    server = std::make_unique<Child>(VARNEL_SERVER_BINARY, dir.file("server"),
                                     std::vector<std::string>{"--port=0", "--listen=127.0.0.1"},
                                     std::vector<std::string>{"VARNEL_ADMIN_PASSWORD=QUILT"});
    port = server->port();
    ASSERT_NE(port, 0) << server->errors();
    std::ofstream(dir.file("client/clientLogin.cfg")) << "127.0.0.1\n\n" << port << "\n";
  }
  void TearDown() override {
    if (server && server->pid() > 0) {
      kill(server->pid(), SIGTERM);
      server->wait();
    }
  }

  TempDir dir;
  std::unique_ptr<Child> server;
  int port = 0;
};

TEST_F(ClientProgramTest, LogsInByItselfAndRendersTheMainWindow) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string shot = shots ? std::string(shots) + "/client_program_main.png" : dir.file("main.png");
  std::filesystem::remove(shot);
  Child client(VARNEL_CLIENT_BINARY, dir.file("client"), {"--login", "--screenshot", shot},
               {"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=QUILT"});
  EXPECT_EQ(client.wait(), 0) << client.errors();
  ASSERT_TRUE(std::filesystem::exists(shot)) << client.errors();
  EXPECT_GT(std::filesystem::file_size(shot), 5000u);
}

TEST_F(ClientProgramTest, FailedLoginEndsWithOneAndSaysWhy) {
  Child client(VARNEL_CLIENT_BINARY, dir.file("client"), {"--login"},
               {"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=WRONG"});
  EXPECT_EQ(client.wait(), 1);
  const std::string errors = client.errors();
  const size_t said = errors.find("密碼錯誤");
  ASSERT_NE(said, std::string::npos) << errors;
  EXPECT_EQ(errors.find("密碼錯誤", said + 1), std::string::npos) << "said once:\n" << errors;
}

// A login the dialog could never send is refused before anything is
// tried, naming the variable; the longest it can send is tried.
// Without VARNEL_LOGIN_PASSWORD the password is the first-run
// administrator's, VARNEL_ADMIN_PASSWORD, as scripts/run.sh starts both
// programs: a refusal names the variable the user set.
TEST_F(ClientProgramTest, ALoginFromTheEnvironmentIsWhatTheDialogCouldSend) {
  struct Case {
    std::vector<std::string> environment;
    const char* said;
  };
  const std::string longest(varnel::text_bounds::kEmployeePassword, 'P');
  const Case cases[] = {
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=" + longest + "P"}, "VARNEL_LOGIN_PASSWORD 太長"},
      {{"VARNEL_LOGIN_ID=" + std::string(varnel::text_bounds::kEmployeeId + 1, 'I'), "VARNEL_LOGIN_PASSWORD=QUILT"},
       "VARNEL_LOGIN_ID 太長"},
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=한"}, "VARNEL_LOGIN_PASSWORD 含有 Big5 沒有的字元"},
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=" + longest}, "密碼錯誤"},
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_ADMIN_PASSWORD=" + longest + "P"}, "VARNEL_ADMIN_PASSWORD 太長"},
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_ADMIN_PASSWORD=한"}, "VARNEL_ADMIN_PASSWORD 含有 Big5 沒有的字元"},
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_ADMIN_PASSWORD=WRONG"}, "密碼錯誤"},
      // The login's own variable comes first.
      {{"VARNEL_LOGIN_ID=ADMIN", "VARNEL_LOGIN_PASSWORD=WRONG", "VARNEL_ADMIN_PASSWORD=한"}, "密碼錯誤"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Child client(VARNEL_CLIENT_BINARY, dir.file("client"), {"--login"}, c.environment);
    EXPECT_EQ(client.wait(), 1);
    EXPECT_NE(client.errors().find(c.said), std::string::npos) << client.errors();
  }
}

TEST_F(ClientProgramTest, LoginDialogScreenshotWithoutLogin) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string shot = shots ? std::string(shots) + "/client_program_login.png" : dir.file("login.png");
  Child client(VARNEL_CLIENT_BINARY, dir.file("client"), {"--screenshot", shot});
  EXPECT_EQ(client.wait(), 0) << client.errors();
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
