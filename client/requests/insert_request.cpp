/*
 * Sends an insert of a kind with its prepared body, reads the first int32, and keeps the whole
 * reply for what a kind adds after it.
 */
#include "client/requests/insert_request.h"

#include "client/requests/reply_texts.h"
#include "protocol/protocol_error.h"

namespace varnel {

InsertAnswer requestInsert(ClientSession& session, std::string_view kind, const PayloadWriter& body) {
  InsertAnswer answer;
  PayloadWriter payload;
  payload.putText(kind);
  payload.putBytes(body.data(), body.size());
  std::optional<Reply> reply = session.call(protocol::kInsert, payload, kInsertReplyLimit);
  if (!reply) return answer;
  try {
    PayloadReader in = reply->reader();
    answer.first = in.getInt();
    if (answer.first == protocol::kRefused) answer.refusal = refusalReason(in);
    answer.reply = *reply;
    // Set last, so a reply that does not read leaves answered false, and accepted() is then false.
    answer.answered = true;
  } catch (const ProtocolError&) {
  }
  return answer;
}

}  // namespace varnel
