#pragma once
// PayloadReader: reads the fields of one received payload (a request on the
// server, a reply on the client) in order, never outside its bytes.
//
// Encodings as in payload_writer.h (i int32 LE, t text + NUL, b one byte).
// Every read is checked against the bytes left: a read past the end, a text
// whose NUL is missing, or a count the rest cannot hold raises ProtocolError
// and leaves the position where it was. The reader never copies: texts point
// into the payload and live as long as the bytes it was given (for a
// connection, until its next receive).
//
// To read what a connection received:
//   if (!connection.receive()) ...    // the planted -2 reply is still readable
//   PayloadReader reader(connection.receivedPayload());
//   int32_t status = reader.getInt();
//
// Borrows the bytes; one reader per thread. No sockets, no engine.

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

class PayloadReader {
 public:
  explicit PayloadReader(std::span<const char> bytes) : bytes_(bytes) {}
  PayloadReader(const char* data, size_t size) : bytes_(data, size) {}

  int32_t getInt();
  // The text at the read position (Big5, NUL-terminated, inside the payload).
  const char* getText();
  int8_t getByte();
  // Any non-zero byte reads as true.
  bool getFlag() { return getByte() != 0; }
  void getBytes(void* dest, size_t n);
  // An int32 count of entries that follow, each at least minEntrySize bytes
  // (> 0) on the wire. A negative count, or one the rest of the payload
  // cannot hold, raises ProtocolError: a peer's count never sizes an
  // allocation or a loop beyond the bytes it really sent.
  int32_t getCount(size_t minEntrySize);

  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  // Raises ProtocolError unless n more bytes are there.
  void need(size_t n) const;

  std::span<const char> bytes_;  // borrowed
  size_t pos_ = 0;               // <= bytes_.size()
};

}  // namespace varnel
