#include "server/server_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "protocol/request_codes.h"
#include "server/operations/admin_password.h"

namespace varnel {
namespace {

// An option that takes its value after "=": the name with the "=", the
// value's placeholder and the help line; apply stores the value and returns
// what to tell the user when it is refused ("" when taken).
struct ValueOption {
  const char* name;
  const char* placeholder;
  const char* help;
  std::function<std::string(const std::string& value, ServerStartOptions& options)> apply;
};

bool parseNumber(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  out = int(value);
  return true;
}

// A number option: in [low, high], else the refusal "bad <what> <value>".
auto number(int ServerStartOptions::*field, int low, int high, const char* what) {
  return [=](const std::string& value, ServerStartOptions& options) {
    return parseNumber(value, low, high, options.*field) ? std::string() : std::string("bad ") + what + " " + value;
  };
}

auto text(std::string ServerStartOptions::*field) {
  return [=](const std::string& value, ServerStartOptions& options) {
    options.*field = value;
    return std::string();
  };
}

const std::vector<ValueOption>& valueOptions() {
  static const std::vector<ValueOption> table = {
      {"--port=", "N", "listen on port N in this run, not the stored port (0: any free port)",
       number(&ServerStartOptions::port, 0, 65535, "port")},
      {"--listen=", "HOST", "listen on this address only (default localhost: every interface)",
       text(&ServerStartOptions::listenHost)},
      {"--max-client=", "N", "serve N PCs at once, 1 to 256 (stored: 2); a further PC's login waits",
       number(&ServerStartOptions::maxClient, 1, 256, "client count")},
      {"--request-timeout=", "S", "end a session silent for S seconds (default 60)",
       number(&ServerStartOptions::requestTimeout, 1, 86400, "request timeout")},
      {"--messages-per-sender=", "N", "staff messages one employee may keep (default 2000; 0: no bound)",
       number(&ServerStartOptions::messagesPerSender, 0, INT32_MAX, "message count")},
      {"--message-bytes-per-sender=", "N", "bytes of those messages together (default 16 MiB; 0: no bound)",
       number(&ServerStartOptions::messageBytesPerSender, 0, INT32_MAX, "message bytes")},
      {kAdminPasswordOption, "TEXT",
       "the first run's ADMIN password (default QUILT); safer as VARNEL_ADMIN_PASSWORD",
       // adminPasswordSetting reads it with the variable: the option wins.
       [](const std::string&, ServerStartOptions&) { return std::string(); }},
      {"--company-name=", "TEXT", "the company name sent at login (default: the first line of company.txt)",
       text(&ServerStartOptions::companyName)},
  };
  return table;
}

constexpr const char* kScreenshotHelp = "render the window into FILE (PNG) once started up, then end";

}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv, const std::string& program,
                                       ScreenshotOption screenshot) {
  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    if (screenshot == ScreenshotOption::Skipped && argument == "--screenshot") {
      ++i;  // its file may have any name
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(serverOptionsHelp(program, screenshot).c_str(), stdout);
      return 0;
    } else if (argument == "--version") {
      std::fputs(serverVersionText(program).c_str(), stdout);
      return 0;
    }
  }
  return std::nullopt;
}

std::string parseServerOptions(int argc, char** argv, ServerStartOptions& options, ScreenshotOption screenshot) {
  AdminPasswordSetting password = adminPasswordSetting(argc, argv);
  options.adminPassword = password.password;
  options.adminPasswordSource = password.source;
  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    if (screenshot == ScreenshotOption::Skipped && argument == "--screenshot") {
      ++i;  // and its file
      continue;
    }
    const ValueOption* matched = nullptr;
    for (const ValueOption& option : valueOptions()) {
      if (argument.compare(0, std::strlen(option.name), option.name) == 0) matched = &option;
    }
    if (!matched) return "unknown option " + argument + " (--help lists the options)";
    std::string refusal = matched->apply(argument.substr(std::strlen(matched->name)), options);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::string serverOptionsHelp(const std::string& program, ScreenshotOption screenshot) {
  struct Line {
    std::string option;
    std::string help;
  };
  std::vector<Line> lines;
  for (const ValueOption& option : valueOptions()) lines.push_back({std::string(option.name) + option.placeholder, option.help});
  if (screenshot == ScreenshotOption::Skipped) lines.push_back({"--screenshot FILE", kScreenshotHelp});
  lines.push_back({"-h, --help", "list these options and end"});
  lines.push_back({"--version", "name the program and its protocol version, and end"});
  size_t widest = 0;
  for (const Line& line : lines) widest = std::max(widest, line.option.size());
  std::string help = "Usage: " + program + " [OPTION]...\n" +
                     "Serves the database VarnelNet.tvo of the working folder (created on a first run).\n";
  for (const Line& line : lines) {
    help += "  " + line.option + std::string(widest + 2 - line.option.size(), ' ') + line.help + "\n";
  }
  return help;
}

std::string serverVersionText(const std::string& program) {
  return program + ", protocol version " + std::to_string(protocol::kProtocolVersion) + "\n";
}

}  // namespace varnel
