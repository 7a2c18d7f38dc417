/*
 * Rewrites peer-chosen text so that each control byte becomes '?', and formats the current local
 * time for log lines.
 */
#include "server/operations/log_text.h"

#include <ctime>

namespace varnel {

std::string sanitizeLogText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass unchanged.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

std::string logTimeText() {
  time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

}  // namespace varnel
