#include "client/requests/delete_request.h"

#include "protocol/protocol_error.h"
#include "protocol/reply_status.h"

namespace varnel {

DeleteResult requestDelete(ClientSession& session, std::string_view kind, int32_t oid, std::optional<int32_t> extra) {
  PayloadWriter payload;
  payload.putText(kind);
  payload.putInt(oid);
  if (extra) payload.putInt(*extra);
  std::optional<Reply> reply = session.call(protocol::kDelete, payload, kDeleteReplyLimit);
  if (!reply) return DeleteResult::noAnswer;
  try {
    PayloadReader in = reply->reader();
    return in.getInt() == protocol::kDone ? DeleteResult::done : DeleteResult::refused;
  } catch (const ProtocolError&) {
    return DeleteResult::noAnswer;
  }
}

}  // namespace varnel
