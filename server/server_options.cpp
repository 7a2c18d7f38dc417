#include "server/server_options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "server/operations/admin_password.h"

namespace varnel {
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

}  // namespace

std::string parseServerOptions(int argc, char** argv, ServerStartOptions& options, ScreenshotOption screenshot) {
  try {
    options.adminPassword = adminPasswordSetting(argc, argv);
  } catch (const std::exception& e) {
    return e.what();
  }
  for (int i = 1; i < argc; i++) {
    std::string value;
    if (screenshot == ScreenshotOption::Skipped && std::strcmp(argv[i], "--screenshot") == 0) {
      ++i;  // and its file
    } else if (optionValue(argv[i], "--port=", value)) {
      if (!parseNumber(value, 0, 65535, options.port)) return "bad port " + value;
    } else if (optionValue(argv[i], "--listen=", value)) {
      options.listenHost = value;
    } else if (optionValue(argv[i], "--request-timeout=", value)) {
      if (!parseNumber(value, 1, 86400, options.requestTimeout)) return "bad request timeout " + value;
    } else if (optionValue(argv[i], "--max-client=", value)) {
      if (!parseNumber(value, 1, 256, options.maxClient)) return "bad client count " + value;
    } else if (optionValue(argv[i], "--messages-per-sender=", value)) {
      if (!parseNumber(value, 0, INT32_MAX, options.messagesPerSender)) return "bad message count " + value;
    } else if (optionValue(argv[i], "--message-bytes-per-sender=", value)) {
      if (!parseNumber(value, 0, INT32_MAX, options.messageBytesPerSender)) return "bad message bytes " + value;
    } else if (optionValue(argv[i], "--company-name=", value)) {
      options.companyName = value;
    } else if (!optionValue(argv[i], kAdminPasswordOption, value)) {
      return std::string("unknown option ") + argv[i];
    }
  }
  return "";
}

}  // namespace varnel
