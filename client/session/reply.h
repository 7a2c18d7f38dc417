#pragma once
// A reply as the session received it. The connection's receive buffer is
// reused by the next request (a poll may run between two requests of a form),
// so whatever a form keeps of a reply, records whose texts point into it
// included, is read from a Reply. A Reply takes over the buffer the reply
// arrived in, so its bytes are never copied; copies of a Reply share them.
//
// No Qt, no sockets.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

#include "protocol/payload_reader.h"

namespace varnel {

class Reply {
 public:
  Reply() : bytes_(emptyBuffer()) {}
  // The first size bytes of a buffer taken over from the connection.
  Reply(std::unique_ptr<char[]> buffer, size_t size) : bytes_(std::move(buffer)), size_(size) {
    if (!bytes_) bytes_ = emptyBuffer();
  }
  // A copy of the bytes (replies made elsewhere than on a connection).
  explicit Reply(std::span<const char> payload) : Reply(copyOf(payload), payload.size()) {}

  // A reader from the first byte; texts it returns live as long as this
  // Reply or a copy of it.
  PayloadReader reader() const { return PayloadReader(bytes_.get(), size_); }
  size_t size() const { return size_; }
  std::span<const char> bytes() const { return {bytes_.get(), size_}; }

 private:
  static std::shared_ptr<const char[]> emptyBuffer() { return std::shared_ptr<const char[]>(new char[1]()); }
  static std::unique_ptr<char[]> copyOf(std::span<const char> payload) {
    auto copy = std::make_unique_for_overwrite<char[]>(payload.size() + 1);
    std::copy(payload.begin(), payload.end(), copy.get());
    return copy;
  }

  std::shared_ptr<const char[]> bytes_;  // never null; never changed once made
  size_t size_ = 0;
};

// A record read from a reply, kept together with the bytes its texts point
// into, so it can be kept, copied and sent back (an update sends the record
// as fetched).
template <class Record>
struct Received {
  Record record;
  Reply reply;  // what record's texts point into
};

}  // namespace varnel
