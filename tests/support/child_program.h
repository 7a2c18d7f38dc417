#pragma once
// A program started as a child process by a test, its standard error stream
// in a file; killed when the test is done with it. Waits are bounded by a
// deadline generous enough for a loaded two-core machine running sanitizer
// builds, and a waiter stops as soon as what it waits for is there.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace varnel::test {

class ChildProgram {
 public:
  // An empty folder keeps the test's working directory; no environment given
  // passes on the test's own.
  ChildProgram(const std::string& program, std::vector<std::string> args, std::string errPath,
               const std::string& folder = "", std::optional<std::vector<std::string>> environment = std::nullopt)
      : errFile_(std::move(errPath)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                          environment ? envp.data() : environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }

  std::string errors() const {
    std::ifstream in(errFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The port of the child's whole "listening on port N" line, or 0 when none
  // came in time or the child ended first.
  int port(int seconds = 120) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::string text = errors();
      size_t at = text.find("listening on port ");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) return std::stoi(text.substr(at + 18));
      if (std::chrono::steady_clock::now() > until || kill(pid_, 0) != 0 || ended()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The exit code, or -1 when it ended otherwise or not within the limit
  // (then it is killed).
  int wait(int seconds = 120) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // A child that has ended but is not yet reaped still answers kill(pid, 0).
  bool ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  pid_t pid_ = -1;
  std::string errFile_;
};

}  // namespace varnel::test
