#pragma once
// Integers on the wire are 32-bit two's complement, least significant byte
// first, whatever the host's byte order.

#include <cstdint>

namespace varnel {

inline void storeInt32LE(void* dest, int32_t value) {
  auto* p = static_cast<unsigned char*>(dest);
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline int32_t loadInt32LE(const void* src) {
  const auto* p = static_cast<const unsigned char*>(src);
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

}  // namespace varnel
