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

#include "support/temp_dir.h"

extern char** environ;

namespace {

using varnel::test::TempDir;

// A child program in a folder, its standard error stream in a file.
struct Child {
  pid_t pid = -1;
  std::string errFile;

  Child(const std::string& program, const std::string& folder, std::vector<std::string> args,
        const std::vector<std::string>& extraEnvironment = {})
      : errFile(folder + "/stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("VARNEL_LOGIN_", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    for (const std::string& e : extraEnvironment) env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string errors() const {
    std::ifstream in(errFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int port() const {
    for (int i = 0; i < 500; i++) {
      std::string text = errors();
      size_t at = text.find("listening on port ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) return std::stoi(text.substr(at + 18));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // The exit code, or -1 when it did not end within the limit (then killed).
  int wait(int seconds = 60) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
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
    if (server && server->pid > 0) {
      kill(server->pid, SIGTERM);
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
  EXPECT_NE(client.errors().find("密碼錯誤"), std::string::npos) << client.errors();
}

TEST_F(ClientProgramTest, LoginDialogScreenshotWithoutLogin) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string shot = shots ? std::string(shots) + "/client_program_login.png" : dir.file("login.png");
  Child client(VARNEL_CLIENT_BINARY, dir.file("client"), {"--screenshot", shot});
  EXPECT_EQ(client.wait(), 0) << client.errors();
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
