#pragma once
// The headless server program run by a benchmark in a directory of its own:
// on a free 127.0.0.1 port, its standard error stream in "server.err" there.
// stop() (and the destructor) ends it as a shop's administrator would, by
// SIGTERM: the server closes the database cleanly.
//
// REQUIRES: the benchmark is built with VARNEL_SERVER_BINARY naming
// VarnelServerHeadless.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_failure.h"

extern char** environ;

namespace bench {

class ServerProcess {
 public:
  // program: the server program to run (another build's, to compare).
  ServerProcess(const std::string& dir, int maxClient, const std::string& program = VARNEL_SERVER_BINARY)
      : errFile_(dir + "/server.err") {
    std::vector<std::string> args = {program, "--port=0", "--listen=127.0.0.1",
                                     "--max-client=" + std::to_string(maxClient), "--admin-password=QUILT"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      die("spawn", "server");
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The port the server reports on its standard error stream.
  int port() const {
    for (int i = 0; i < 1500; i++) {
      std::ifstream in(errFile_);
      std::stringstream text;
      text << in.rdbuf();
      std::string s = text.str();
      size_t at = s.find("listening on port ");
      if (at != std::string::npos && s.find('\n', at) != std::string::npos) return std::stoi(s.substr(at + 18));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    die("server", "no port");
  }
  // The server's process id (its /proc entry tells its memory).
  pid_t pid() const { return pid_; }
  // Ends the server by SIGTERM and waits for it; the exit status, or -1 when
  // it was already stopped.
  int stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::string errFile_;
};

}  // namespace bench
