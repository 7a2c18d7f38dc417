#pragma once
// The update request (code 7): a stored master record replaced by the
// client's edited copy under the version check.
//   request  t kind, i object id, the record's layout ("Product": then one
//            BranchInfo layout per stored line, no count)
//   reply    i -1 done | -2 refused by the kind's rules, with a text saying
//            why unless the cause is the one the form names by itself |
//            -3 changed by someone else first (stale version) | -4 no such
//            record
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"
#include "protocol/record_layouts.h"

namespace varnel {

// An update reply is a status word; awaited like any reply of one record.
inline constexpr size_t kUpdateReplyLimit = reply_limits::kRecordReply;

enum class UpdateResult { done, refused, stale, notFound, noAnswer };

struct UpdateAnswer {
  UpdateResult result = UpdateResult::noAnswer;
  std::string refusal;  // refused: the reason the server gave, "" when it gave none (Big5)
};

// Sends the kind, the object id and the body (the record's layout and what
// follows it).
UpdateAnswer requestUpdate(ClientSession& session, std::string_view kind, int32_t oid, const PayloadWriter& body);

template <class Record>
UpdateAnswer updateRecord(ClientSession& session, std::string_view kind, int32_t oid, const Record& record) {
  PayloadWriter body;
  writeRecord(record, body);
  return requestUpdate(session, kind, oid, body);
}

}  // namespace varnel
