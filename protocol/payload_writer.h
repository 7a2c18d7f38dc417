#pragma once
// PayloadWriter: builds the payload of one request or reply in memory, field
// by field, in the protocol's three encodings:
//   i  int32, little-endian, two's complement
//   t  Big5 text followed by one NUL byte (an empty text is the NUL alone)
//   b  one byte
// Nothing is framed here: the connection adds the code and length when it
// sends (channel/connection.h). To send what was written:
//   connection.append(writer.data(), writer.size());
//   connection.sendRequest(code);        // client
//   (the dispatch loop flushes the reply on the server)
//
// Owns its bytes; reusable after clear(). No sockets, no engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

class PayloadWriter {
 public:
  PayloadWriter() = default;

  void putInt(int32_t value);
  // A null text is sent as the empty text.
  void putText(const char* text);
  void putText(std::string_view text);
  void putByte(int8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // A bool as one byte, 1 or 0.
  void putFlag(bool value) { putByte(value ? 1 : 0); }
  void putBytes(const void* bytes, size_t n) { bytes_.append(static_cast<const char*>(bytes), n); }

  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::string& bytes() const { return bytes_; }
  // Drops every byte from `size` on (a reply rewritten in place).
  void truncate(size_t size) {
    if (size < bytes_.size()) bytes_.resize(size);
  }
  // Forgets the bytes, keeping the allocation for the next payload.
  void clear() { bytes_.clear(); }
  // Room for n more bytes at once, so that a large payload of known size is
  // not copied as it grows.
  void reserveMore(size_t n) { bytes_.reserve(bytes_.size() + n); }

 private:
  std::string bytes_;  // the payload so far, no framing
};

}  // namespace varnel
