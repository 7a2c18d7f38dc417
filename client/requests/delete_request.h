#pragma once
// The delete and void request (code 8): removes a master record or a staff
// message, or voids a stock document.
//   request  t kind, i object id, and for some kinds one more int32 (a
//            document's voiding employee)
//   reply    i -1 done | -2 refused or not found, and the reason when the
//            server gives one (t)
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"

namespace varnel {

// A delete or void reply is a status word; awaited like any reply of one
// record.
inline constexpr size_t kDeleteReplyLimit = reply_limits::kRecordReply;

enum class DeleteResult { done, refused, noAnswer };

struct DeleteAnswer {
  DeleteResult result = DeleteResult::noAnswer;
  std::string refusal;  // refused: the reason the server gave, "" when it gave none (Big5)
};

// extra: the kind's further int32, when it takes one.
DeleteAnswer requestDelete(ClientSession& session, std::string_view kind, int32_t oid,
                           std::optional<int32_t> extra = std::nullopt);

}  // namespace varnel
