// VarnelClient: the desktop program of the staff. Run in the folder that holds
// its "clientLogin.cfg" (the server's address) and its help pages.
//
// Options:
//   --login              press "登入 F2" once by itself on the login dialog's
//                        first show, with VARNEL_LOGIN_ID and
//                        VARNEL_LOGIN_PASSWORD from the environment when set
//                        (never from the command line, where other users
//                        could read them), else with what the dialog holds;
//                        without VARNEL_LOGIN_PASSWORD the password is the
//                        first-run administrator's, VARNEL_ADMIN_PASSWORD,
//                        when set (scripts/run.sh starts both programs so). A
//                        failed login is written to the standard error stream
//                        and ends the program with 1.
//   --screenshot=FILE    render what is on screen once started (with --login:
//                        the main window once logged in), then end; the file
//                        may also follow as the next argument

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/forms/dialog_helpers.h"
#include "client/client_screens.h"
#include "client/forms/client_globals.h"
#include "client/forms/main_form.h"
#include "platform/big5_text.h"
#include "platform/forms/application.h"
#include "platform/forms/test_support.h"
#include "protocol/text_bounds.h"

namespace {

// The login field's text from the first of the variables that is set, as the
// dialog could send it: Big5, within the field's bound. Anything else can
// never log in, and the program ends saying which variable to mend.
std::optional<std::string> big5FromEnvironment(std::initializer_list<const char*> names, size_t byteBound) {
  const char* name = nullptr;
  const char* value = nullptr;
  for (const char* candidate : names) {
    if ((value = std::getenv(candidate)) != nullptr) {
      name = candidate;
      break;
    }
  }
  if (value == nullptr) return std::nullopt;
  std::string text;
  try {
    text = varnel::utf8ToBig5(value);
  } catch (const varnel::TextConversionError&) {
    std::fprintf(stderr, "VarnelClient: %s 含有 Big5 沒有的字元, 登入視窗無法送出它.\n", name);
    std::exit(1);
  }
  if (text.size() > byteBound) {
    std::fprintf(stderr, "VarnelClient: %s 太長 (最多 %zu 個英數字), 登入視窗無法送出它.\n", name, byteBound);
    std::exit(1);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A send on a connection the server closed must fail, not end the program.
  signal(SIGPIPE, SIG_IGN);
  varnel::forms::Application app(argc, argv);
  std::optional<std::string> screenshot = varnel::forms::screenshotArgument(argc, argv);
  bool unattended = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--login") == 0) {
      unattended = true;
    } else if (std::strcmp(argv[i], "--screenshot") == 0) {
      ++i;
    } else if (std::strncmp(argv[i], "--screenshot=", 13) != 0) {
      std::fprintf(stderr, "VarnelClient: 不明的選項 %s (可用的選項: --login, --screenshot=FILE).\n", argv[i]);
      return 2;
    }
  }

  varnel::useMessageBoxForExceptions();
  varnel::installClientScreens();
  varnel::TMainForm window;
  if (unattended) {
    window.unattendedLogin = varnel::TMainForm::UnattendedLogin{
        big5FromEnvironment({"VARNEL_LOGIN_ID"}, varnel::text_bounds::kEmployeeId),
        big5FromEnvironment({"VARNEL_LOGIN_PASSWORD", "VARNEL_ADMIN_PASSWORD"}, varnel::text_bounds::kEmployeePassword)};
    window.onLoggedIn = [&window, &screenshot] {
      std::fprintf(stderr, "VarnelClient: 已用 %s 登入伺服器 %s.\n", varnel::big5ToUtf8(window.loginId).c_str(),
                   varnel::serverAddress.c_str());
      if (screenshot) varnel::forms::scheduleScreenshot(window, *screenshot);
    };
  }
  window.show();
  if (screenshot && !unattended) varnel::forms::scheduleScreenshot(window, *screenshot);
  return app.exec();
}
