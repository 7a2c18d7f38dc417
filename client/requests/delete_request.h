#pragma once
// The delete and void request (code 8): removes a master record or a staff
// message, or voids a stock document.
//   request  t kind, i object id, and for some kinds one more int32 (a
//            document's voiding employee)
//   reply    i -1 done | -2 refused or not found
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"

namespace varnel {

// A delete or void reply is a status word; awaited like any reply of one
// record.
inline constexpr size_t kDeleteReplyLimit = reply_limits::kRecordReply;

enum class DeleteResult { done, refused, noAnswer };

// extra: the kind's further int32, when it takes one.
DeleteResult requestDelete(ClientSession& session, std::string_view kind, int32_t oid,
                           std::optional<int32_t> extra = std::nullopt);

}  // namespace varnel
