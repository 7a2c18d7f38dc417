#pragma once
// The error a payload reader raises when the peer's bytes do not hold what the
// protocol says they must: a read past the end of the payload, a text without
// its NUL, a count the remaining bytes cannot hold.
//
// It is a dbException of class 0, so every existing catch (the dispatch loop's
// rollback, the client's "request failed" path) still sees it, while code that
// wants to tell a bad peer from an engine fault catches ProtocolError first.

#include "engine286/exception.h"

namespace varnel {

class ProtocolError : public dbException {
 public:
  explicit ProtocolError(const char* what) : dbException(0, what) {}
};

}  // namespace varnel
