/*
 * Builds get requests. requestGet sends kind, key and any extra parameters in one call.
 * checkNewMessages sends and receives separately, so its answer tells a lost connection from a
 * reply that never came.
 */
#include "client/requests/get_request.h"

namespace varnel {

std::optional<Reply> requestGet(ClientSession& session, std::string_view kind, int32_t key, size_t maxReply,
                                const PayloadWriter& parameters) {
  PayloadWriter payload;
  payload.putText(kind);
  payload.putInt(key);
  // Extra parameters are appended only when given, so plain record kinds send just the kind and
  // the key.
  if (!parameters.empty()) payload.putBytes(parameters.data(), parameters.size());
  return session.call(protocol::kGet, payload, maxReply);
}

MessageCheck checkNewMessages(ClientSession& session, int32_t employeeOid) {
  MessageCheck check;
  PayloadWriter payload;
  payload.putText(kinds::kEmpMsgCheck);
  payload.putInt(employeeOid);
  check.sent = session.send(protocol::kGet, payload);
  if (!check.sent) return check;
  std::optional<Reply> reply = session.receive(kGetReplyLimit);
  if (!reply) return check;
  try {
    PayloadReader in = reply->reader();
    check.count = in.getInt();
  } catch (const ProtocolError&) {
  }
  return check;
}

}  // namespace varnel
