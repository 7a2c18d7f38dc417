#include "system_error_text.h"

#include <cstdio>
#include <cstring>

namespace varnel {

std::string systemErrorText(int code) {
  char buf[257];
  // GNU strerror_r: returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
    std::snprintf(buf, sizeof buf, "unknown error code %u", static_cast<unsigned>(code));
    return buf;
  }
  std::string result(text);
  if (result.size() > 256) result.resize(256);
  return result;
}

}  // namespace varnel
