// VarnelServer with its window. Run in the folder of the database. With no
// display (QT_QPA_PLATFORM=offscreen) it serves unattended: the log also goes
// to the standard error stream and no dialog waits for a person. SIGTERM and
// SIGINT close it as closing the window does.
//
// Options:
//   --screenshot FILE      render the window once started up, then end
//   --port=N               listen on N instead of the stored port (0: any free port)
//   --listen=HOST          listen address; "localhost" (the default) means every interface
//   --admin-password=TEXT  the first-run administrator's password (VARNEL_ADMIN_PASSWORD; default QUILT)

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "client/dialog_helpers.h"
#include "platform/forms/application.h"
#include "platform/forms/test_support.h"
#include "server/operations/admin_password.h"
#include "server/server_dialogs.h"
#include "server/server_form.h"

namespace {

int stopPipe[2] = {-1, -1};  // written by the signal handler, read on the window's thread

void stopSignalHandler(int) {
  char byte = 1;
  ssize_t ignored = write(stopPipe[1], &byte, 1);
  (void)ignored;
}

bool optionValue(const char* argument, const char* name, std::string& value) {
  size_t n = std::strlen(name);
  if (std::strncmp(argument, name, n) != 0) return false;
  value = argument + n;
  return true;
}

bool parsePort(const std::string& text, int& port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  varnel::forms::Application app(argc, argv);

  varnel::ServerStartOptions options;
  std::optional<std::string> screenshot = varnel::forms::screenshotArgument(argc, argv);
  try {
    options.adminPassword = varnel::adminPasswordSetting(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VarnelServer: %s\n", e.what());
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    std::string value;
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      ++i;
    } else if (optionValue(argv[i], "--port=", value)) {
      if (!parsePort(value, options.port)) {
        std::fprintf(stderr, "VarnelServer: bad port %s\n", value.c_str());
        return 2;
      }
    } else if (optionValue(argv[i], "--listen=", value)) {
      options.listenHost = value;
    } else if (!optionValue(argv[i], varnel::kAdminPasswordOption, value)) {
      std::fprintf(stderr, "VarnelServer: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  varnel::useMessageBoxForExceptions();
  varnel::TServerForm window(options);
  const bool unattended = QGuiApplication::platformName() == QLatin1String("offscreen") || screenshot;
  if (unattended) {
    window.setEchoToStandardError(true);
    varnel::setUnattendedNotice([&window](const std::string& text) { window.eventLog().append(text); });
  }

  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("VarnelServer: pipe");
    return 1;
  }
  QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
    window.closeAfterDialogs();
  });
  struct sigaction action {};
  action.sa_handler = stopSignalHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  window.show();
  if (screenshot) varnel::forms::scheduleScreenshot(window, *screenshot);
  int result = app.exec();
  varnel::setUnattendedNotice(nullptr);
  return window.startUpFailed() ? 1 : result;
}
