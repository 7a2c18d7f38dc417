/*
 * Implements the checked reads of PayloadReader. Each method first confirms that the bytes it
 * needs are left, then decodes at pos_ and only then advances it, so a ProtocolError leaves the
 * position unchanged.
 */
#include "protocol/payload_reader.h"

#include <cstring>

#include "protocol/protocol_error.h"

namespace varnel {

void PayloadReader::need(size_t n) const {
  if (n > remaining()) throw ProtocolError("payload ends before the field");
}

int32_t PayloadReader::getInt() {
  need(4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
  // The bytes are assembled low byte first, so 01 00 00 80 gives 0x80000001, which the cast reads
  // as -2147483647.
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  pos_ += 4;
  return static_cast<int32_t>(v);
}

const char* PayloadReader::getText() {
  const char* start = bytes_.data() + pos_;
  // The search covers only the bytes left, so a NUL beyond the payload never ends a text. With
  // nothing left, no search is made.
  const void* nul = remaining() > 0 ? std::memchr(start, '\0', remaining()) : nullptr;
  if (nul == nullptr) throw ProtocolError("text without its NUL");
  pos_ += static_cast<const char*>(nul) - start + 1;
  return start;
}

int8_t PayloadReader::getByte() {
  need(1);
  return static_cast<int8_t>(bytes_[pos_++]);
}

void PayloadReader::getBytes(void* dest, size_t n) {
  need(n);
  if (n > 0) std::memcpy(dest, bytes_.data() + pos_, n);
  pos_ += n;
}

int32_t PayloadReader::getCount(size_t minEntrySize) {
  if (minEntrySize == 0) throw ProtocolError("count of entries of no size");
  size_t before = pos_;
  int32_t count = getInt();
  // Dividing the bytes left rather than multiplying the count cannot overflow. For example, with
  // 20 bytes left and entries of 8, a count of 3 is refused.
  if (count < 0 || static_cast<size_t>(count) > remaining() / minEntrySize) {
    // The count's four bytes are given back, so a refused count consumes nothing.
    pos_ = before;
    throw ProtocolError("count larger than the payload");
  }
  return count;
}

}  // namespace varnel
