#include "protocol/payload_writer.h"

#include <cstring>

namespace varnel {

void PayloadWriter::putInt(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  char field[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                   static_cast<char>(v >> 24)};
  bytes_.append(field, 4);
}

void PayloadWriter::putText(const char* text) {
  if (text == nullptr) text = "";
  bytes_.append(text, std::strlen(text) + 1);
}

void PayloadWriter::putText(std::string_view text) {
  // A text with a NUL inside would shift every later field for the reader.
  auto end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  bytes_.append(text);
  bytes_.push_back('\0');
}

}  // namespace varnel
