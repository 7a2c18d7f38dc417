#include "server/operations/admin_password.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/big5_text.h"

namespace varnel {

std::string adminPasswordSetting(int argc, const char* const* argv) {
  std::string password = kDefaultAdminPassword;
  std::string source = "the default";
  if (const char* fromEnvironment = std::getenv(kAdminPasswordVariable)) {
    password = fromEnvironment;
    source = kAdminPasswordVariable;
  }
  size_t prefix = std::strlen(kAdminPasswordOption);
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], kAdminPasswordOption, prefix) == 0) {
      password = argv[i] + prefix;
      source = std::string(kAdminPasswordOption, prefix - 1);
    }
  }
  // The dialog refuses a blank password and cannot type a character that has
  // no Big5 form: such a first-run administrator could never log in.
  if (trimBlanks(password).empty()) {
    throw std::invalid_argument("the administrator password (" + source +
                                ") must not be empty or blank: the login dialog cannot send it");
  }
  if (!hasBig5Form(password)) {
    throw std::invalid_argument("the administrator password (" + source +
                                ") has a character without a Big5 form: the login dialog cannot send it");
  }
  return password;
}

std::string firstRunPasswordAsSent(const std::string& utf8Password) {
  std::string typed = utf8Password;
  for (char& c : typed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return utf8ToBig5(typed);
}

}  // namespace varnel
