#include "server/operations/admin_password.h"

#include <cstdlib>
#include <cstring>

#include "platform/big5_text.h"
#include "protocol/login_layout.h"
#include "server/operations/text_bounds_check.h"

namespace varnel {

AdminPasswordSetting adminPasswordSetting(int argc, const char* const* argv) {
  AdminPasswordSetting setting;
  if (const char* fromEnvironment = std::getenv(kAdminPasswordVariable)) {
    setting.password = fromEnvironment;
    setting.source = kAdminPasswordVariable;
  }
  size_t prefix = std::strlen(kAdminPasswordOption);
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], kAdminPasswordOption, prefix) == 0) {
      setting.password = argv[i] + prefix;
      setting.source = std::string(kAdminPasswordOption, prefix - 1);
    }
  }
  return setting;
}

std::string adminPasswordRefusal(const std::string& utf8Password, const std::string& source) {
  // The dialog refuses a blank password and cannot type a character that has
  // no Big5 form: such a first-run administrator could never log in.
  const std::string named = big5("首次執行的管理員密碼 (") + source + ") ";
  if (trimBlanks(utf8Password).empty()) return named + big5("不可以是空白: 登入視窗無法送出空白的密碼.");
  if (!hasBig5Form(utf8Password)) return named + big5("含有 Big5 沒有的字元: 登入視窗無法送出它.");
  // A login carries no more than this; a longer password could never log in.
  if (firstRunPasswordAsSent(utf8Password).size() > protocol::kLoginPasswordBytes) {
    const std::string tooLong = textTooLongMessage("", protocol::kLoginPasswordBytes);
    return named + tooLong.substr(0, tooLong.size() - 1) + big5(": 登入視窗無法送出它.");
  }
  return "";
}

std::string firstRunPasswordAsSent(const std::string& utf8Password) {
  std::string typed = utf8Password;
  for (char& c : typed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return utf8ToBig5(typed);
}

}  // namespace varnel
