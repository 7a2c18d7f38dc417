#pragma once
// How much a request may make the database file hold. The file has a hard
// limit (2 GiB); a staff message, which any employee who may log in can
// send, is kept to the length of a memo (protocol/text_bounds.h) and to its
// sender's budget (message_budget.h), and is refused once the file has
// reached messageSpaceLimit, so messages can never take the room documents
// need. A request that meets the file's hard limit anyway is refused with
// kNoSpaceText instead of ending the session.

namespace varnel {

inline constexpr const char* kNoSpaceText = "資料庫空間不足, 無法儲存.";

}  // namespace varnel
