/*
 * Sends kind, oid and the optional extra int32, then maps the reply: no reply or a payload cut
 * short gives the default noAnswer, protocol::kDone gives done, and any other status gives refused
 * with the reason refusalReason reads.
 */
#include "client/requests/delete_request.h"

#include "client/requests/reply_texts.h"
#include "protocol/protocol_error.h"
#include "protocol/reply_status.h"

namespace varnel {

DeleteAnswer requestDelete(ClientSession& session, std::string_view kind, int32_t oid, std::optional<int32_t> extra) {
  PayloadWriter payload;
  payload.putText(kind);
  payload.putInt(oid);
  if (extra) payload.putInt(*extra);
  std::optional<Reply> reply = session.call(protocol::kDelete, payload, kDeleteReplyLimit);
  if (!reply) return {};
  try {
    PayloadReader in = reply->reader();
    if (in.getInt() == protocol::kDone) return {DeleteResult::done, {}};
    return {DeleteResult::refused, refusalReason(in)};
  } catch (const ProtocolError&) {
    return {};
  }
}

}  // namespace varnel
