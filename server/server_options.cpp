#include "server/server_options.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "channel/socket.h"
#include "platform/big5_text.h"
#include "protocol/login_layout.h"
#include "protocol/request_codes.h"
#include "protocol/text_bounds.h"
#include "server/operations/admin_password.h"

namespace varnel {
namespace {

// An option that takes a value, as "--name=VALUE" or "--name VALUE": its
// name, the value's placeholder and the help line (UTF-8); apply stores the
// value and returns what to tell the user when it is refused ("" when taken).
struct ValueOption {
  std::string name;
  const char* placeholder;
  std::string help;
  std::function<std::string(const std::string& value, ServerStartOptions& options)> apply;
};

std::string rangeText(int low, int high) { return std::to_string(low) + " 到 " + std::to_string(high); }

bool parseNumber(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) return false;
  out = int(value);
  return true;
}

// A number option: in [low, high], else a refusal that names the option and
// the range.
ValueOption numberOption(const char* name, const char* placeholder, std::string help,
                         int ServerStartOptions::*field, int low, int high) {
  const std::string option = name;
  return {option, placeholder, std::move(help), [=](const std::string& value, ServerStartOptions& options) {
            if (parseNumber(value, low, high, options.*field)) return std::string();
            return option + " 的值 \"" + value + "\" 不正確: 請輸入 " + rangeText(low, high) + " 的整數.";
          }};
}

// "最多 128 個中文字或 256 個英數字": a bound in Big5 bytes as a person counts it.
std::string charactersText(size_t bytes) {
  return "最多 " + std::to_string(bytes / 2) + " 個中文字或 " + std::to_string(bytes) + " 個英數字";
}

// The listener's host: refused here, before anything is opened, when the
// listener could not find its address, rather than left to a listener that
// never listens.
std::string takeListenHost(const std::string& value, ServerStartOptions& options) {
  const int lookup = socket_t::check_listen_host(value);
  const std::string named = "--listen 的主機 \"" + value + "\" ";
  if (lookup == EAI_AGAIN) {
    return named + "現在查不到位址 (名稱伺服器沒有回應): 請稍後再試, 或輸入這部電腦的 IPv4 位址.";
  }
  if (lookup != 0) return named + "找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.";
  options.listenHost = value;
  return std::string();
}

// The login reply carries the company name in Big5, within its bound.
std::string takeCompanyName(const std::string& value, ServerStartOptions& options) {
  if (!hasBig5Form(value)) return "--company-name 含有 Big5 沒有的字元: 登入的回覆無法送出它.";
  if (utf8ToBig5(value).size() > text_bounds::kCompanyName) {
    return "--company-name 太長: " + charactersText(text_bounds::kCompanyName) + " (登入的回覆以 Big5 的 " +
           std::to_string(text_bounds::kCompanyName) + " 位元組為限).";
  }
  options.companyName = value;
  return std::string();
}

constexpr const char* kAdminPasswordName = "--admin-password";
constexpr int kMostRequestTimeout = 86400;  // a day

const std::vector<ValueOption>& valueOptions() {
  static const std::vector<ValueOption> table = {
      numberOption("--port", "N",
                   "這次執行在 Port N 接受連線, 不用儲存的 Port; " + rangeText(0, 65535) + " (0: 任何空閒的 Port)",
                   &ServerStartOptions::port, 0, 65535),
      {"--listen", "HOST", "只在這個 IPv4 位址接受連線 (預設 localhost: 每個網路介面)", takeListenHost},
      numberOption("--max-client", "N",
                   "同一時間服務 N 部電腦, " + rangeText(1, 256) + " (儲存的值: 2); 再多一部電腦的登入要等待",
                   &ServerStartOptions::maxClient, 1, 256),
      numberOption("--request-timeout", "S",
                   "客戶端 S 秒沒有傳送就結束連線, " + rangeText(1, kMostRequestTimeout) + " (預設 60)",
                   &ServerStartOptions::requestTimeout, 1, kMostRequestTimeout),
      numberOption("--messages-per-sender", "N", "每位員工最多可保留的員工訊息數 (預設 2000; 0: 不限)",
                   &ServerStartOptions::messagesPerSender, 0, INT32_MAX),
      numberOption("--message-bytes-per-sender", "N", "這些訊息合計的位元組數 (預設 16 MiB; 0: 不限)",
                   &ServerStartOptions::messageBytesPerSender, 0, INT32_MAX),
      {kAdminPasswordName, "TEXT",
       "首次執行時 ADMIN 的密碼 (預設 QUILT; " + charactersText(protocol::kLoginPasswordBytes) +
           "); 用環境變數 VARNEL_ADMIN_PASSWORD 較安全",
       // adminPasswordSetting reads it with the variable: the option wins.
       [](const std::string&, ServerStartOptions&) { return std::string(); }},
      {"--company-name", "TEXT",
       "登入時傳給客戶端的公司名稱, " + charactersText(text_bounds::kCompanyName) + " (預設: company.txt 的第一行)",
       takeCompanyName},
  };
  return table;
}

// The window program's own: it renders itself to the file, which its main
// reads (forms::screenshotArgument); the parser only checks the form.
const ValueOption& screenshotOption() {
  static const ValueOption option = {"--screenshot", "FILE", "啟動後把視窗畫成 FILE (PNG 圖檔), 然後結束",
                                     [](const std::string&, ServerStartOptions&) { return std::string(); }};
  return option;
}

const ValueOption* valueOptionNamed(const std::string& name, ScreenshotOption screenshot) {
  for (const ValueOption& option : valueOptions()) {
    if (option.name == name) return &option;
  }
  if (screenshot == ScreenshotOption::Skipped && name == screenshotOption().name) return &screenshotOption();
  return nullptr;
}

// One option as given: "--name=value" or "--name value" alike.
struct GivenOption {
  std::string argument;               // as written; for an unknown option
  const ValueOption* option = nullptr;  // null: not a value option
  std::string value;
  bool valueMissing = false;          // "--name" was the last argument
};

// The command line read option by option, the way both the parser and the
// help check read it, so that a value is never taken for an option: in
// "--company-name -h" the "-h" is the company's name.
std::vector<GivenOption> givenOptions(int argc, const char* const* argv, ScreenshotOption screenshot) {
  std::vector<GivenOption> given;
  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    GivenOption one;
    one.argument = argument;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      one.option = valueOptionNamed(argument.substr(0, equals), screenshot);
      if (one.option) one.value = argument.substr(equals + 1);
    } else if ((one.option = valueOptionNamed(argument, screenshot)) != nullptr) {
      if (i + 1 < argc) {
        one.value = argv[++i];
      } else {
        one.valueMissing = true;
      }
    }
    given.push_back(std::move(one));
  }
  return given;
}

}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv, const std::string& program,
                                       ScreenshotOption screenshot) {
  for (const GivenOption& given : givenOptions(argc, argv, screenshot)) {
    if (given.option) continue;
    if (given.argument == "--help" || given.argument == "-h") {
      std::fputs(serverOptionsHelp(program, screenshot).c_str(), stdout);
      return 0;
    }
    if (given.argument == "--version") {
      std::fputs(serverVersionText(program).c_str(), stdout);
      return 0;
    }
  }
  return std::nullopt;
}

std::string parseServerOptions(int argc, char** argv, ServerStartOptions& options, ScreenshotOption screenshot) {
  const std::vector<GivenOption> given = givenOptions(argc, argv, screenshot);
  // The password as the parser reads it: each value option in one piece.
  std::vector<std::string> passwordArguments = {"VarnelServer"};
  for (const GivenOption& one : given) {
    if (one.option && one.option->name == kAdminPasswordName && !one.valueMissing) {
      passwordArguments.push_back(std::string(kAdminPasswordOption) + one.value);
    }
  }
  std::vector<const char*> passwordArgv;
  for (const std::string& argument : passwordArguments) passwordArgv.push_back(argument.c_str());
  AdminPasswordSetting password = adminPasswordSetting(int(passwordArgv.size()), passwordArgv.data());
  options.adminPassword = password.password;
  options.adminPasswordSource = password.source;

  for (const GivenOption& one : given) {
    if (!one.option) return "不明的選項 " + one.argument + " (--help 列出所有選項).";
    const std::string& name = one.option->name;
    if (one.valueMissing) {
      return name + " 後面少了它的值: 請寫成 " + name + "=" + one.option->placeholder + " 或 " + name + " " +
             one.option->placeholder + ".";
    }
    std::string refusal = one.option->apply(one.value, options);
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
  for (const ValueOption& option : valueOptions()) {
    lines.push_back({option.name + "=" + option.placeholder, option.help});
  }
  if (screenshot == ScreenshotOption::Skipped) {
    lines.push_back({screenshotOption().name + "=" + screenshotOption().placeholder, screenshotOption().help});
  }
  lines.push_back({"-h, --help", "列出這些選項, 然後結束"});
  lines.push_back({"--version", "顯示程式名稱和它的通訊協定版本, 然後結束"});
  size_t widest = 0;
  for (const Line& line : lines) widest = std::max(widest, line.option.size());
  std::string help = "用法: " + program + " [選項]...\n" +
                     "服務工作資料夾裡的資料庫 VarnelNet.tvo (首次執行時建立).\n" +
                     "選項的值寫在 = 之後, 或空一格寫在選項之後: --port=8153 或 --port 8153.\n";
  for (const Line& line : lines) {
    help += "  " + line.option + std::string(widest + 2 - line.option.size(), ' ') + line.help + "\n";
  }
  return help;
}

std::string serverVersionText(const std::string& program) {
  return program + ", 通訊協定版本 " + std::to_string(protocol::kProtocolVersion) + "\n";
}

}  // namespace varnel
