// The server program with its window, run offscreen as a service: a stop by
// The server program with its window, run offscreen as a service: a stop by
// SIGTERM (also after a failed flush to disk), a second process on the same
// database refused, a start after a crash (SIGKILL) accepted, a refused
// option, and --screenshot. On a display of its own (Xvfb): a stop by SIGTERM
// that makes the exit backup and waits for nobody.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_database.h"
#include "connection_records.h"
#include "running_server.h"
#include "server/operations/server_records.h"
#include "support/failing_flush.h"
#include "support/operator_lines.h"
#include "support/held_port.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  pid_t pid = -1;
  std::string errFile;
};

// Offscreen, or on the X display given (":N"); environment, when given,
// replaces the test's own ("NAME=value" each).
Program launch(const std::vector<std::string>& arguments, const std::string& errFile,
               const std::string& display = "", const std::vector<std::string>& environment = {}) {
  Program program;
  program.errFile = errFile;
  program.pid = fork();
  if (program.pid == 0) {
    int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 2);
    if (!environment.empty()) {
      clearenv();
      for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    }
    if (display.empty()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      setenv("DISPLAY", display.c_str(), 1);
      // Sanitizer builds: the display's libraries hold memory to the end.
      setenv("LSAN_OPTIONS", "suppressions=" DISPLAY_LEAK_SUPPRESSIONS, 1);
    }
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

// A display of its own for a test, as a person's desktop would be: Xvfb on the
// first free display number, which it reports itself. Stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);  // the copy stays open across exec
      int err = open("xvfb.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      dup2(err, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char c;
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{fds[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when Xvfb did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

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

// A loopback port nobody listens on now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool waitUntilListening(const Program& program, int port, int seconds = 60) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (portAccepts(port)) return true;
    if (waitpid(program.pid, nullptr, WNOHANG) == program.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sets "每次離開" in the database file of the working directory, with no
// server running on it.
void setExitBackupInTheStoredFile() {
  registerServerTables();
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  {
    dbCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    backup->everytime = true;
    backup.update();
  }
  db.commit();
  db.close();
}

// The port of the program's "VarnelServer: listening on port N" line, which
// scripts/run.sh reads; 0 when there is none.
int reportedPort(const Program& program) {
  const std::string err = readAll(program.errFile);
  const std::string line = "VarnelServer: listening on port ";
  size_t at = err.find(line);
  if (at == std::string::npos || err.find('\n', at) == std::string::npos) return 0;
  return std::stoi(err.substr(at + line.size()));
}

TEST(ServerWindowProgramTest, StopsOnSigtermAfterItsExitSteps) {
  varnel::test::TempDir dir;
  Program server = launch(kServe, "first.err");
  ASSERT_TRUE(waitForText(server, "下載. ")) << readAll(server.errFile);
  ASSERT_TRUE(waitForText(server, "VarnelServer: listening on port ")) << readAll(server.errFile);
  EXPECT_TRUE(portAccepts(reportedPort(server))) << readAll(server.errFile);  // --port=0: any free port
  kill(server.pid, SIGTERM);
  EXPECT_EQ(waitForExit(server), 0);
  std::string err = readAll(server.errFile);
  EXPECT_NE(err.find("最多支援 2 個客戶端同一時間連線.\n你可以按 [伺服器設定] 鈕設定伺服器.\n伺服器已開啟"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("庫存管理系統 V.3 伺服器 2018"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists("VarnelNet.tvo"));
  // The port in the operator's words, and beside it the fixed line scripts read.
  const std::string port = std::to_string(reportedPort(server));
  EXPECT_NE(err.find("VarnelServer: 伺服器在 Port " + port + " 接受連線.\nVarnelServer: listening on port " + port),
            std::string::npos)
      << err;
  EXPECT_EQ(varnel::test::joined(varnel::test::englishLines(err)), "");
}

// Unattended, a port that cannot be opened is told in the operator's words,
// beside the fixed line scripts read (scripts/run.sh then stops).
TEST(ServerWindowProgramTest, APortInUseIsToldInTheOperatorsWords) {
  varnel::test::TempDir dir;
  varnel::test::HeldLoopbackPort held;
  ASSERT_NE(held.port(), 0);
  const std::string busyPort = std::to_string(held.port());

  Program server = launch({"--port=" + busyPort, "--listen=127.0.0.1"}, "busy.err");
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } killAtEnd{server.pid};
  ASSERT_TRUE(waitForText(server, "VarnelServer: not listening\n")) << readAll(server.errFile);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(waitForExit(server), 0);
  const std::string err = readAll(server.errFile);
  EXPECT_NE(err.find("伺服器無法開啟 Port " + busyPort + ": 位址已被使用"), std::string::npos) << err;
  EXPECT_NE(err.find("VarnelServer: 伺服器沒有接受連線: 請按 [伺服器設定 F2], 再按 [開啟伺服器 F5].\n"
                     "VarnelServer: not listening\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(varnel::test::joined(varnel::test::englishLines(err)), "");
}

// A listen address that does not resolve is a refused option, as in the
// program without a window: 2 and the reason before anything is opened,
// rather than a window that never listens.
TEST(ServerWindowProgramTest, AListenNameThatDoesNotResolveIsARefusedOption) {
  varnel::test::TempDir dir;
  Program refused = launch({"--port=0", "--listen=no-such-host.invalid"}, "refused.err");
  EXPECT_EQ(waitForExit(refused), 2) << readAll(refused.errFile);
  const std::string err = "\n" + readAll(refused.errFile);
  EXPECT_NE(err.find("\nVarnelServer: --listen 的主機 \"no-such-host.invalid\" 找不到 IPv4 位址: "
                     "請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists("VarnelNet.tvo"));
}

// With a display nothing answers the about box for a script that stops the
// server (scripts/run.sh when the client closes): SIGTERM ends the program by
// itself, after its exit backup.
TEST(ServerWindowProgramTest, WithADisplaySigtermEndsAfterTheExitBackupWithoutWaiting) {
  varnel::test::TempDir dir;
  Program first = launch(kServe, "first.err");
  ASSERT_TRUE(waitForText(first, "下載. ")) << readAll(first.errFile);
  kill(first.pid, SIGTERM);
  ASSERT_EQ(waitForExit(first), 0);
  ASSERT_NO_FATAL_FAILURE(setExitBackupInTheStoredFile());
  ASSERT_FALSE(fs::exists("VarnelNet0T.tbf"));

  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb (scripts/setup.sh installs xvfb): " << readAll("xvfb.err");
  const int port = freePort();
  Program server = launch({"--port=" + std::to_string(port), "--listen=127.0.0.1"}, "display.err", display.name());
  ASSERT_TRUE(waitUntilListening(server, port)) << readAll(server.errFile);
  // With a display the log stays in the window, but the port is still told.
  ASSERT_TRUE(waitForText(server, "VarnelServer: listening on port ")) << readAll(server.errFile);
  EXPECT_EQ(reportedPort(server), port);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(waitForExit(server), 0) << readAll(server.errFile);
  EXPECT_TRUE(fs::exists("VarnelNet0T.tbf"));
}

// A flush to disk that fails (on cue, through a preloaded library) while
// "每次離開" is set: SIGTERM still ends the program with 0, without an exit
// backup of a file it can no longer trust and without a box that nobody
// answers, and the log says so.
TEST(ServerWindowProgramTest, AfterAFailedFlushSigtermEndsWithoutAnExitBackup) {
  varnel::test::TempDir dir;
  const std::vector<std::string> serve = {"--port=0", "--listen=127.0.0.1", "--admin-password=pw1"};
  Program first = launch(serve, "first.err");
  ASSERT_TRUE(waitForText(first, "下載. ")) << readAll(first.errFile);
  kill(first.pid, SIGTERM);
  ASSERT_EQ(waitForExit(first), 0);
  ASSERT_NO_FATAL_FAILURE(setExitBackupInTheStoredFile());

  const std::string cue = dir.file("fail-next-flush");
  Program server = launch(serve, "fault.err", "", varnel::test::environmentFailingFlushOn(cue));
  // Never left running, however the test ends.
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } killAtEnd{server.pid};
  ASSERT_TRUE(waitForText(server, "VarnelServer: listening on port ")) << readAll(server.errFile);
  {
    varnel::test::TestClient admin(reportedPort(server));
    ASSERT_GT(admin.login("ADMIN", "PW1"), 0);
    auto addCategory = [&admin](const char* name) {
      admin.c.reset();
      admin.c.putString("ProductCategory");
      ProductCategory category;
      category.id = category.name = name;
      varnel::test::putRecord(admin.c, category);
      return admin.call(6) ? admin.c.getInt() : 0;
    };
    ASSERT_GT(addCategory("KEPT"), 0);
    std::ofstream(cue).put('1');
    EXPECT_EQ(addCategory("FAILED"), -2) << "the request that met the fault is answered";
  }
  EXPECT_TRUE(waitForText(server, "資料庫檔案無法寫入磁碟")) << readAll(server.errFile);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(waitForExit(server), 0) << readAll(server.errFile);
  const std::string err = readAll(server.errFile);
  EXPECT_NE(err.find("資料庫檔案無法寫入, 不做結束備份."), std::string::npos) << err;
  EXPECT_FALSE(fs::exists("VarnelNet0T.tbf"));
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  {
    dbCursor<ProductCategory> kept;
    dbQuery byName("name='KEPT'");
    EXPECT_EQ(kept.selectWith(byName), 1) << "acknowledged before the fault";
  }
  db.commit();
  db.close();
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

// --help and --version need no display: without one, the help lists the
// options with --screenshot among them, and both end with 0.
TEST(ServerWindowProgramTest, HelpAndVersionWithoutADisplay) {
  varnel::test::TempDir dir;
  auto run = [](const std::string& arguments, int& status) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " VARNEL_SERVER_WINDOW " " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t got;
    while (pipe != nullptr && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int raw = pipe != nullptr ? pclose(pipe) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  };
  int status = -1;
  const std::string help = run("--help", status);
  EXPECT_EQ(status, 0) << help;
  EXPECT_EQ(help.rfind("用法: VarnelServer [選項]...\n", 0), 0u) << help;
  for (const char* option : {"--port=N ", "--max-client=N ", "--screenshot=FILE ", "-h, --help ", "--version "}) {
    EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << help;
  }
  EXPECT_EQ(run("--version", status), "VarnelServer, 通訊協定版本 3\n");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists("VarnelNet.tvo"));
}

// A company name that the login reply cannot carry is refused as a bad option
// is, before the window exists: with 2 and a line that names the option.
TEST(ServerWindowProgramTest, ACompanyNameWithoutABig5FormIsARefusedOption) {
  varnel::test::TempDir dir;
  Program refused = launch({"--port=0", "--listen=127.0.0.1", "--company-name=\xF0\x9F\x98\x80"}, "refused.err");
  EXPECT_EQ(waitForExit(refused), 2) << readAll(refused.errFile);
  // A line of its own, whatever Qt may have written before it.
  const std::string err = "\n" + readAll(refused.errFile);
  EXPECT_NE(err.find("\nVarnelServer: --company-name 含有 Big5 沒有的字元: 登入的回覆無法送出它.\n"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists("VarnelNet.tvo"));
}

// The file follows --screenshot after "=" or a space, as every value does.
TEST(ServerWindowProgramTest, ScreenshotRendersTheWindow) {
  const std::vector<std::string> forms[] = {{"--screenshot", "window.png"}, {"--screenshot=window.png"}};
  for (const std::vector<std::string>& screenshot : forms) {
    SCOPED_TRACE(screenshot.back());
    varnel::test::TempDir dir;
    std::vector<std::string> arguments = {"--port=0", "--listen=127.0.0.1"};
    arguments.insert(arguments.end(), screenshot.begin(), screenshot.end());
    Program shot = launch(arguments, "shot.err");
    EXPECT_EQ(waitForExit(shot), 0) << readAll(shot.errFile);
    ASSERT_TRUE(fs::exists("window.png"));
    EXPECT_GT(fs::file_size("window.png"), 2000u);
  }
}

}  // namespace
