// The server programs' command line: every option that takes a value takes
// it after "=" or as the next argument alike, and a value the server could
// not use is refused before anything is opened, naming the option and what
// it must be.

#include "server/server_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace varnel {
namespace {

struct Parsed {
  std::string refusal;  // "" when every option was taken
  ServerStartOptions options;
};

Parsed parse(std::vector<std::string> arguments, ScreenshotOption screenshot) {
  arguments.insert(arguments.begin(), "VarnelServer");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.refusal = parseServerOptions(int(arguments.size()), argv.data(), parsed.options, screenshot);
  return parsed;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Both ways of giving a value, for every option that takes one.
TEST(ServerOptions, EveryValueIsTakenAfterAnEqualsSignOrAsTheNextArgument) {
  struct Case {
    std::string option, value;
    ScreenshotOption screenshot;
    std::function<bool(const ServerStartOptions&)> taken;
  } cases[] = {
      {"--port", "8153", ScreenshotOption::Refused, [](const auto& o) { return o.port == 8153; }},
      {"--listen", "127.0.0.1", ScreenshotOption::Refused, [](const auto& o) { return o.listenHost == "127.0.0.1"; }},
      {"--listen", "localhost", ScreenshotOption::Refused, [](const auto& o) { return o.listenHost == "localhost"; }},
      {"--max-client", "5", ScreenshotOption::Refused, [](const auto& o) { return o.maxClient == 5; }},
      {"--request-timeout", "90", ScreenshotOption::Refused, [](const auto& o) { return o.requestTimeout == 90; }},
      {"--messages-per-sender", "7", ScreenshotOption::Refused,
       [](const auto& o) { return o.messagesPerSender == 7; }},
      {"--message-bytes-per-sender", "4096", ScreenshotOption::Refused,
       [](const auto& o) { return o.messageBytesPerSender == 4096; }},
      {"--admin-password", "s3cret", ScreenshotOption::Refused,
       [](const auto& o) { return o.adminPassword == "s3cret"; }},
      {"--company-name", std::string(256, 'C'), ScreenshotOption::Refused,
       [](const auto& o) { return o.companyName == std::string(256, 'C'); }},
      {"--company-name", repeated("店", 128), ScreenshotOption::Refused,
       [](const auto& o) { return o.companyName == repeated("店", 128); }},
      // The window program renders itself to the file (read by the window's
      // own code): the parser takes it in either form.
      {"--screenshot", "window.png", ScreenshotOption::Skipped, [](const auto&) { return true; }},
  };
  for (const Case& c : cases) {
    for (bool equals : {true, false}) {
      SCOPED_TRACE(c.option + (equals ? "=" : " ") + c.value);
      Parsed parsed = equals ? parse({c.option + "=" + c.value}, c.screenshot)
                             : parse({c.option, c.value}, c.screenshot);
      EXPECT_EQ(parsed.refusal, "");
      EXPECT_TRUE(c.taken(parsed.options));
    }
  }
}

TEST(ServerOptions, AValueTheServerCannotUseIsRefusedNamingTheOption) {
  const std::string companyNameTooLong =
      "--company-name 太長: 最多 128 個中文字或 256 個英數字 (登入的回覆以 Big5 的 256 位元組為限).";
  auto unknownHost = [](const std::string& host) {
    return "--listen 的主機 \"" + host + "\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.";
  };
  struct Case {
    std::vector<std::string> arguments;
    ScreenshotOption screenshot;
    std::string refusal;
  } cases[] = {
      {{"--company-name=" + std::string(257, 'C')}, ScreenshotOption::Refused, companyNameTooLong},
      {{"--company-name", repeated("店", 129)}, ScreenshotOption::Refused, companyNameTooLong},
      // A name under "invalid" never resolves, and no name server is asked.
      {{"--listen=no-such-host.invalid"}, ScreenshotOption::Refused, unknownHost("no-such-host.invalid")},
      {{"--listen", "NO-SUCH-HOST.INVALID."}, ScreenshotOption::Skipped, unknownHost("NO-SUCH-HOST.INVALID.")},
      {{"--listen=invalid"}, ScreenshotOption::Refused, unknownHost("invalid")},
      // The listener binds IPv4 only.
      {{"--listen=::1"}, ScreenshotOption::Refused, unknownHost("::1")},
      {{"--screenshot=window.png"}, ScreenshotOption::Refused,
       "不明的選項 --screenshot=window.png (--help 列出所有選項)."},
      {{"--port=0", "--screenshot"}, ScreenshotOption::Skipped,
       "--screenshot 後面少了它的值: 請寫成 --screenshot=FILE 或 --screenshot FILE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(parse(c.arguments, c.screenshot).refusal, c.refusal);
  }
}

// --help names the bound of each text the server refuses past it, and shows
// every value after "=", as its first lines say a value is given.
TEST(ServerOptions, HelpShowsEveryValueAfterAnEqualsSignAndTheCompanyNamesBound) {
  const std::string help = serverOptionsHelp("VarnelServer", ScreenshotOption::Skipped);
  EXPECT_NE(help.find("\n  --screenshot=FILE "), std::string::npos) << help;
  const size_t company = help.find("\n  --company-name=TEXT ");
  ASSERT_NE(company, std::string::npos) << help;
  const std::string line = help.substr(company + 1, help.find('\n', company + 1) - company - 1);
  EXPECT_NE(line.find("最多 128 個中文字或 256 個英數字"), std::string::npos) << line;
}

}  // namespace
}  // namespace varnel
