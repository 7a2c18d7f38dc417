// VarnelServerHeadless, the server without a window: the database in the working directory, the
// listener on the stored port, the log on the standard error stream, and a
// clean stop on SIGTERM or SIGINT.
//
// Options: see server/server_options.h.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/big5_text.h"
#include "server/operations/session_registry.h"
#include "server/server_options.h"
#include "server/server_startup.h"

namespace {

void writeLine(const std::string& big5Line) {
  std::string shown;
  try {
    shown = varnel::big5ToUtf8(big5Line);
  } catch (const std::exception&) {
    shown = big5Line;
  }
  std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread the server starts inherits this mask, so the signals reach
  // only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  varnel::ServerStartOptions options;
  std::string bad = varnel::parseServerOptions(argc, argv, options, varnel::ScreenshotOption::Refused);
  if (!bad.empty()) {
    std::fprintf(stderr, "VarnelServer: %s\n", bad.c_str());
    return 2;
  }

  varnel::ServerLog log;
  log.setListener(writeLine);
  try {
    varnel::ServerStartup server(options, log);
    if (server.start() != varnel::ServerStartup::Started) return 1;
    // Without a window there is no settings dialog to start the listener
    // later, so the headless program always starts it.
    if (!server.serverRunning()) server.startServer();
    if (server.listeningPort() == 0) {
      std::fprintf(stderr, "VarnelServer: not listening; stopping\n");
      return 1;
    }
    std::fprintf(stderr, "VarnelServer: listening on port %d\n", server.listeningPort());
    std::fflush(stderr);
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VarnelServer: %s\n", e.what());
    return 1;
  }
  return 0;
}
