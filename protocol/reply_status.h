#pragma once
// The int32 status words at the start of most replies. Where a request has
// no status word (insert and login answer with a positive object id when
// they succeed; "EmpMsgCheck" with a count) its header says so.

#include <cstdint>

namespace varnel::protocol {

enum ReplyStatus : int32_t {
  kDone = -1,      // done, or found (the record follows)
  kRefused = -2,   // refused, failed or not found; also planted by a failed receive
  kStale = -3,     // update: the record changed since the client read it
  kNotFound = -4,  // update: no record with that object id
};

// Login only: the client speaks another protocol version (same value as kStale).
inline constexpr int32_t kWrongProtocolVersion = -3;

}  // namespace varnel::protocol
