#pragma once
// A reply copied out of the connection's receive buffer. The receive buffer is
// overwritten by the next request (a poll may run between two requests of a
// form), so whatever a form keeps of a reply, records whose texts point into
// it included, is read from a Reply. Copies share the bytes.
//
// No Qt, no sockets.

#include <memory>
#include <span>
#include <vector>

#include "protocol/payload_reader.h"

namespace varnel {

class Reply {
 public:
  Reply() : bytes_(std::make_shared<const std::vector<char>>()) {}
  explicit Reply(std::span<const char> payload)
      : bytes_(std::make_shared<const std::vector<char>>(payload.begin(), payload.end())) {}

  // A reader from the first byte; texts it returns live as long as this
  // Reply or a copy of it.
  PayloadReader reader() const { return PayloadReader(bytes_->data(), bytes_->size()); }
  size_t size() const { return bytes_->size(); }
  std::span<const char> bytes() const { return {bytes_->data(), bytes_->size()}; }

 private:
  std::shared_ptr<const std::vector<char>> bytes_;  // never null; never changed once made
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
