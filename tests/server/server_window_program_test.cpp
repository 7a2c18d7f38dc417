// The server program with its window, run offscreen as a service: a stop by
// SIGTERM, a second process on the same database refused, a start after a
// crash (SIGKILL) accepted, and --screenshot.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  pid_t pid = -1;
  std::string errFile;
};

Program launch(const std::vector<std::string>& arguments, const std::string& errFile) {
  Program program;
  program.errFile = errFile;
  program.pid = fork();
  if (program.pid == 0) {
    int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    std::string path = VARNEL_SERVER_WINDOW;
    argv.push_back(path.data());
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return program;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the program's standard error holds the text.
bool waitForText(const Program& program, const std::string& text, int seconds = 60) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (readAll(program.errFile).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The exit status, or -1 when it did not end in time (then it is killed).
int waitForExit(const Program& program, int seconds = 60) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(program.pid, &status, WNOHANG) == program.pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(program.pid, SIGKILL);
  waitpid(program.pid, nullptr, 0);
  return -1;
}

const std::vector<std::string> kServe = {"--port=0", "--listen=127.0.0.1"};

TEST(ServerWindowProgramTest, StopsOnSigtermAfterItsExitSteps) {
  varnel::test::TempDir dir;
  Program server = launch(kServe, "first.err");
  ASSERT_TRUE(waitForText(server, "下載. ")) << readAll(server.errFile);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(waitForExit(server), 0);
  std::string err = readAll(server.errFile);
  EXPECT_NE(err.find("最多支援 2 個客戶端同一時間連線.\n你可以按 [伺服器設定] 鈕設定伺服器.\n伺服器已開啟"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("庫存管理系統 V.3 伺服器 2018"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists("VarnelNet.tvo"));
}

TEST(ServerWindowProgramTest, SecondProcessRefusedAndACrashDoesNotLockOut) {
  varnel::test::TempDir dir;
  Program first = launch(kServe, "first.err");
  ASSERT_TRUE(waitForText(first, "下載. ")) << readAll(first.errFile);

  Program second = launch(kServe, "second.err");
  EXPECT_EQ(waitForExit(second), 1);
  EXPECT_NE(readAll(second.errFile).find("資料庫不能同時開啟."), std::string::npos) << readAll(second.errFile);

  kill(first.pid, SIGKILL);
  waitForExit(first);
  Program third = launch(kServe, "third.err");
  ASSERT_TRUE(waitForText(third, "下載. ")) << readAll(third.errFile);
  EXPECT_EQ(readAll(third.errFile).find("你可以按 [伺服器設定] 鈕設定伺服器."), std::string::npos);
  kill(third.pid, SIGTERM);
  EXPECT_EQ(waitForExit(third), 0);
}

TEST(ServerWindowProgramTest, ScreenshotRendersTheWindow) {
  varnel::test::TempDir dir;
  Program shot = launch({"--port=0", "--listen=127.0.0.1", "--screenshot", "window.png"}, "shot.err");
  EXPECT_EQ(waitForExit(shot), 0) << readAll(shot.errFile);
  ASSERT_TRUE(fs::exists("window.png"));
  EXPECT_GT(fs::file_size("window.png"), 2000u);
}

}  // namespace
