#include "server/operations/admin_password.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace varnel {

std::string adminPasswordSetting(int argc, const char* const* argv) {
  std::string password = kDefaultAdminPassword;
  if (const char* fromEnvironment = std::getenv(kAdminPasswordVariable)) password = fromEnvironment;
  size_t prefix = std::strlen(kAdminPasswordOption);
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], kAdminPasswordOption, prefix) == 0) password = argv[i] + prefix;
  }
  if (password.empty()) throw std::invalid_argument("the administrator password must not be empty");
  return password;
}

}  // namespace varnel
