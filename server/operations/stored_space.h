#pragma once
// How much a request may make the database file hold. The file has a hard
// limit (2 GiB); a staff message, which any employee who may log in can
// send, is kept to the length of a memo (protocol/text_bounds.h) and to its
// sender's budget (message_budget.h), and is refused once the file has
// reached messageSpaceLimit, so messages can never take the room documents
// need. A request that meets the file's hard limit anyway, or a disk too
// full for the file to grow, is undone and refused with kNoSpaceText instead
// of ending the session; so is every request of a batch whose commit found
// no room.

#include "platform/big5_text.h"
#include "protocol/payload_writer.h"
#include "protocol/reply_status.h"

namespace varnel {

inline constexpr const char* kNoSpaceText = "資料庫空間不足, 無法儲存.";

// The refusal: -2 and kNoSpaceText, in place of whatever the reply held.
inline void writeNoSpaceRefusal(PayloadWriter& out) {
  out.clear();
  out.putInt(protocol::kRefused);
  out.putText(big5(kNoSpaceText).c_str());
}

}  // namespace varnel
