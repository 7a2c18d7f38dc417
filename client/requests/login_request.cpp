/*
 * Sends the login request and reads its reply into a LoginAnswer. Its outcome tells apart an
 * accepted login, a refusal, an outdated client, an unsent request, a missing reply and a broken
 * one.
 */
#include "client/requests/login_request.h"

#include "client/requests/reply_texts.h"
#include "client/session/client_session.h"
#include "protocol/protocol_error.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"

namespace varnel {

LoginAnswer login(ClientSession& session, int32_t diskSerial, const std::string& id, const std::string& password) {
  LoginAnswer answer;
  PayloadWriter payload;
  payload.putInt(protocol::kProtocolVersion);
  payload.putInt(diskSerial);
  payload.putText(id);
  payload.putText(password);
  if (!session.send(protocol::kLogin, payload)) {
    answer.outcome = LoginAnswer::notSent;
    return answer;
  }
  std::optional<Reply> reply = session.receive(kLoginReplyLimit);
  // When the session records no failure, the outcome stays noAnswer; any recorded failure counts
  // as a broken reply.
  if (!reply) {
    // A planted -2 is not a refusal.
    if (session.lastFailure() != ClientSession::Failure::nothing) answer.outcome = LoginAnswer::brokenReply;
    return answer;
  }
  // A reply came; one that does not read is broken, not missing.
  answer.outcome = LoginAnswer::brokenReply;
  try {
    PayloadReader in = reply->reader();
    int32_t first = in.getInt();
    if (first == protocol::kWrongProtocolVersion) {
      answer.outcome = LoginAnswer::outdated;
    } else if (first == protocol::kRefused) {
      answer.outcome = LoginAnswer::refused;
      answer.refusal = refusalReason(in);
    } else if (first > 0) {
      // The Employee layout is read only to reach the company name that follows it.
      Employee skipped;
      readRecord(skipped, in);
      answer.companyName = in.getText();
      answer.employeeOid = first;
      answer.outcome = LoginAnswer::accepted;
    }
  } catch (const ProtocolError&) {
    // Resetting drops any fields set before the failure, such as a refusal text or a company name.
    answer = LoginAnswer{};
    answer.outcome = LoginAnswer::brokenReply;
  }
  return answer;
}

}  // namespace varnel
