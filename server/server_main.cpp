// VarnelServer without a window: the database in the working directory, the
// listener on the stored port, the log on the standard error stream, and a
// clean stop on SIGTERM or SIGINT.
//
// Options (each also as an environment variable where noted):
//   --port=N               listen on N instead of the stored port (0: any free port)
//   --listen=HOST          listen address; "localhost" (the default) means every interface
//   --request-timeout=S    seconds a silent session is kept (default 60)
//   --max-client=N         simultaneous clients instead of the stored ServerSetup.maxClient
//   --admin-password=TEXT  the first-run administrator's password (VARNEL_ADMIN_PASSWORD; default QUILT)
//   --company-name=TEXT    the company name sent at login (else the file company.txt)

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/big5_text.h"
#include "server/operations/admin_password.h"
#include "server/operations/session_registry.h"
#include "server/server_startup.h"

namespace {

bool optionValue(const char* argument, const char* name, std::string& value) {
  size_t n = std::strlen(name);
  if (std::strncmp(argument, name, n) != 0) return false;
  value = argument + n;
  return true;
}

bool parseNumber(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  out = int(value);
  return true;
}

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
  try {
    options.adminPassword = varnel::adminPasswordSetting(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VarnelServer: %s\n", e.what());
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    std::string value;
    if (optionValue(argv[i], "--port=", value)) {
      if (!parseNumber(value, 0, 65535, options.port)) {
        std::fprintf(stderr, "VarnelServer: bad port %s\n", value.c_str());
        return 2;
      }
    } else if (optionValue(argv[i], "--listen=", value)) {
      options.listenHost = value;
    } else if (optionValue(argv[i], "--request-timeout=", value)) {
      if (!parseNumber(value, 1, 86400, options.requestTimeout)) {
        std::fprintf(stderr, "VarnelServer: bad request timeout %s\n", value.c_str());
        return 2;
      }
    } else if (optionValue(argv[i], "--max-client=", value)) {
      if (!parseNumber(value, 1, 256, options.maxClient)) {
        std::fprintf(stderr, "VarnelServer: bad client count %s\n", value.c_str());
        return 2;
      }
    } else if (optionValue(argv[i], "--company-name=", value)) {
      options.companyName = value;
    } else if (!optionValue(argv[i], varnel::kAdminPasswordOption, value)) {
      std::fprintf(stderr, "VarnelServer: unknown option %s\n", argv[i]);
      return 2;
    }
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
