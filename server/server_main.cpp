// VarnelServerHeadless, the server without a window: the database in the working directory, the
// listener on the stored port, the log on the standard error stream, and a
// clean stop on SIGTERM or SIGINT.
//
// Options: server/server_options.cpp, listed by --help.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "platform/big5_text.h"
#include "server/listening_report.h"
#include "server/operations/engine_texts.h"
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
  varnel::showEngineTextsToOperator();

  constexpr const char* kProgram = "VarnelServerHeadless";
  const auto screenshot = varnel::ScreenshotOption::Refused;
  if (std::optional<int> status = varnel::answerHelpOrVersion(argc, argv, kProgram, screenshot)) return *status;
  varnel::ServerStartOptions options;
  std::string bad = varnel::parseServerOptions(argc, argv, options, screenshot);
  if (!bad.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, bad.c_str());
    return 2;
  }

  varnel::ServerLog log;
  log.setListener(writeLine);
  try {
    varnel::ServerStartup server(options, log);
    switch (server.start()) {
      case varnel::ServerStartup::Started: break;
      case varnel::ServerStartup::PasswordRefused: return 2;  // a setting refused, as a bad option is
      default: return 1;
    }
    // Without a window there is no settings dialog to start the listener
    // later, so the headless program starts it when the start-up did not
    // (a failure the start-up met is logged once, and stands).
    if (!server.listenerTried()) server.startServer();
    if (server.listeningPort() == 0) {
      // Its log above says why.
      varnel::reportNotListening(kProgram, "伺服器沒有接受連線, 程式結束.");
      return 1;
    }
    varnel::reportListening(kProgram, server.listeningPort());
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s 程式結束.\n", kProgram, varnel::exceptionTextForOperator(e).c_str());
    return 1;
  }
  return 0;
}
