#pragma once
// The get request (code 5): one record by object id, and the unread-message
// count of the poll.
//   request  t kind, i key, then what the kind adds (barcode kinds: t barcode;
//            "ProductShift": i from, i to)
//   reply    record kinds: i -1 and the record's layout, or i -2
//            ("SO": the server's time in place of -1; "Product": the record,
//            then i n and n times t branch name, BranchInfo)
//            "EmpMsgCheck": i count, no status; no reply at all for an
//            employee that does not exist
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"

namespace varnel {

// The most a get reply of one record holds (the status and the largest
// record), and the poll's count. A product comes with its stock lines and has
// a cap of its own (product_requests.h).
inline constexpr size_t kGetReplyLimit = reply_limits::kRecordReply;

// Sends a get of the kind with its key and the kind's further parameters;
// the reply as it came (at most maxReply bytes), or none when it did not come.
std::optional<Reply> requestGet(ClientSession& session, std::string_view kind, int32_t key, size_t maxReply,
                                const PayloadWriter& parameters = PayloadWriter());

// One record of a plain record kind ("Employee", "Branch", "ProductCategory",
// "PO", "Shift", "Stock", "EmpMsg") by object id. Refused when it is missing
// or the server refused the read (-2, with its reason when it gave one); none
// when no reply came, or when the reply does not hold the layout.
template <class Record>
ReadAnswer<Received<Record>> getRecord(ClientSession& session, std::string_view kind, int32_t oid) {
  std::optional<Reply> reply = requestGet(session, kind, oid, kGetReplyLimit);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) {
    return ReadAnswer<Received<Record>>::refusedWith(*refusal);
  }
  try {
    PayloadReader in = reply->reader();
    if (in.getInt() != protocol::kDone) return std::nullopt;
    Received<Record> received{Record{}, *reply};
    readRecord(received.record, in);
    return received;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

// The poll: how many messages arrived for the employee since the list was
// last fetched.
struct MessageCheck {
  bool sent = false;             // false: the connection is lost
  std::optional<int32_t> count;  // none: no reply came (or it did not read)
};
MessageCheck checkNewMessages(ClientSession& session, int32_t employeeOid);

}  // namespace varnel
