// VarnelServer with its window. Run in the folder of the database. With no
// display (QT_QPA_PLATFORM=offscreen) it serves unattended: the log also goes
// to the standard error stream and no dialog waits for a person. SIGTERM and
// SIGINT close it as "離開系統" does (open dialogs cancelled, the exit backup
// made when it is set) without the about box, so a stopped server never waits
// for a click, with a display or without. A start-up refused (no database,
// or another server has it) ends with 1 when unattended, 0 with a display; a
// first run refused the administrator's password ends with 2, as a refused
// option does. With a display each refusal, a refused option's too, is shown
// in a message box first.
//
// Options: those of server/server_options.cpp and --screenshot=FILE (render
// the window once started up, then end); --help lists them.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "platform/big5_text.h"
#include "platform/forms/application.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/test_support.h"
#include "platform/system_error_text.h"
#include "server/operations/engine_texts.h"
#include "server/server_dialogs.h"
#include "server/server_form.h"
#include "server/server_options.h"

namespace {

int stopPipe[2] = {-1, -1};  // written by the signal handler, read on the window's thread

// Async-signal-safe: one write to the non-blocking pipe, whose notifier does
// the rest on the window's thread. A full pipe already holds a stop request.
void stopSignalHandler(int) {
  const int savedErrno = errno;
  char byte = 1;
  ssize_t ignored = write(stopPipe[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  constexpr const char* kProgram = "VarnelServer";
  const auto screenshotOption = varnel::ScreenshotOption::Skipped;
  // Before the application, which would want a display.
  if (std::optional<int> status = varnel::answerHelpOrVersion(argc, argv, kProgram, screenshotOption)) return *status;
  varnel::showEngineTextsToOperator();
  varnel::forms::Application app(argc, argv);

  varnel::ServerStartOptions options;
  std::optional<std::string> screenshot = varnel::forms::screenshotArgument(argc, argv);
  const bool unattended = QGuiApplication::platformName() == QLatin1String("offscreen") || screenshot;
  std::string bad = varnel::parseServerOptions(argc, argv, options, screenshotOption);
  if (!bad.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, bad.c_str());
    // Started from a desktop, nobody may see that line.
    if (!unattended) varnel::showRefusedOption(bad);
    return 2;
  }

  varnel::useMessageBoxForExceptions();
  varnel::TServerForm window(options);
  if (unattended) {
    window.setEchoToStandardError(true);
    varnel::setUnattendedNotice([&window](const std::string& text) { window.eventLog().append(text); });
  }

  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "%s: 無法建立接收停止訊號的管道: %s.\n", kProgram,
                 varnel::big5ToUtf8(varnel::errorReasonText(errno)).c_str());
    return 1;
  }
  QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
    window.closeOnStopSignal();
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
  // A refused setting ends as a refused option does. Otherwise a person saw
  // the refusal in its message box, and the program ends as normal;
  // unattended, scripts and service managers learn it from the status.
  if (window.startUpResult() == varnel::ServerStartup::PasswordRefused) return 2;
  if (window.startUpFailed()) return unattended ? 1 : 0;
  return result;
}
