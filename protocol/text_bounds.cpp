#include "protocol/text_bounds.h"

namespace varnel::text_bounds {

size_t fittingLength(std::string_view text, size_t bound) {
  if (text.size() <= bound) return text.size();
  // Trail bytes share their range with lead bytes, so characters are counted
  // from the start.
  size_t end = 0;
  while (end < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[end]);
    size_t width = byte >= 0x81 && byte <= 0xFE ? 2 : 1;
    if (end + width > bound) break;
    end += width;
  }
  return end;
}

}  // namespace varnel::text_bounds
