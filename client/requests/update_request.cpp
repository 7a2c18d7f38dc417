/*
 * Sends an update of one stored record (kind, object id, then the body as given) and maps the
 * reply's status word to an UpdateResult. A failed exchange or a ProtocolError while reading
 * leaves the default, noAnswer.
 */
#include "client/requests/update_request.h"

#include "client/requests/reply_texts.h"
#include "protocol/protocol_error.h"
#include "protocol/reply_status.h"

namespace varnel {

UpdateAnswer requestUpdate(ClientSession& session, std::string_view kind, int32_t oid, const PayloadWriter& body) {
  PayloadWriter payload;
  payload.putText(kind);
  payload.putInt(oid);
  payload.putBytes(body.data(), body.size());
  std::optional<Reply> reply = session.call(protocol::kUpdate, payload, kUpdateReplyLimit);
  if (!reply) return {};
  try {
    PayloadReader in = reply->reader();
    switch (in.getInt()) {
      case protocol::kDone: return {UpdateResult::done, {}};
      case protocol::kStale: return {UpdateResult::stale, {}};
      case protocol::kNotFound: return {UpdateResult::notFound, {}};
      // Any status other than the three named ones counts as a refusal, and the rest of the reply
      // is read for its reason.
      default: return {UpdateResult::refused, refusalReason(in)};
    }
  } catch (const ProtocolError&) {
    return {};
  }
}

}  // namespace varnel
