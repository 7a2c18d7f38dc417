/*
 * Reads and writes the client's three-line login file (server IP, server domain, port) and gives
 * the admin password to pre-fill on a first run. A file that cannot be opened leaves found false.
 * A port that does not parse falls back to the default port and sets portRefused, so the caller
 * can tell the file was read but its port was not used. Writing puts the same three lines back in
 * the same order.
 */
#include "client/session/client_login_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/big5_text.h"

namespace varnel {
namespace {

constexpr const char* kAdminPasswordVariable = "VARNEL_ADMIN_PASSWORD";
constexpr const char* kDefaultAdminPassword = "QUILT";

// One line without its end, cut to the line limit; the rest of a long line is
// skipped, so it never becomes the next line.
std::string readLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  // Drops a trailing CR, so a file with CRLF line ends reads the same as one with LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLoginFileLine) line.resize(kMaxLoginFileLine);
  return line;
}

}  // namespace

// Accepts an optional '+' and then digits only. "+8080" gives 8080, while "", "80a" and "70000"
// give 0; the last stops at its fifth digit. The check after each digit keeps the value from
// growing past 65535, and the caller treats 0 as refused.
int parsePortText(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return 0;
  }
  return static_cast<int>(value);
}

ClientLoginFile readClientLoginFile(const std::string& path) {
  ClientLoginFile file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return file;
  file.found = true;
  file.settings.serverIp = readLine(in);
  file.settings.serverDomain = readLine(in);
  int port = parsePortText(readLine(in));
  if (port == 0) {
    file.portRefused = true;
    port = kDefaultServerPort;
  }
  file.settings.serverPort = port;
  return file;
}

bool writeClientLoginFile(const std::string& path, const ClientLoginSettings& settings) {
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "we"), std::fclose);
  if (!out) return false;
  std::fprintf(out.get(), "%s\n%s\n%d\n", settings.serverIp.c_str(), settings.serverDomain.c_str(),
               settings.serverPort);
  // Counts as written only if the buffered lines were flushed and the stream shows no error.
  return std::fflush(out.get()) == 0 && !std::ferror(out.get());
}

std::string firstRunAdminPassword() {
  const char* value = std::getenv(kAdminPasswordVariable);
  // Without the variable, the built-in default is used.
  if (value == nullptr) return kDefaultAdminPassword;
  try {
    return utf8ToBig5(value);
  } catch (const TextConversionError&) {
    return {};  // no Big5 form: nothing pre-filled rather than a wrong text
  }
}

}  // namespace varnel
