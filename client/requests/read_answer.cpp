/*
 * Tells a refusal reply apart from an answer before the answer is read, and picks the text a
 * screen shows when a read gave no value.
 */
#include "client/requests/read_answer.h"

#include "client/requests/reply_texts.h"
#include "client/session/client_session.h"
#include "platform/big5_text.h"
#include "protocol/protocol_error.h"
#include "protocol/reply_status.h"

namespace varnel {

std::optional<std::string> refusalOf(const Reply& reply) {
  try {
    PayloadReader in = reply.reader();
    // Anything but -2 first, or a reply too short for a status word (caught below), is no refusal.
    if (in.getInt() != protocol::kRefused) return std::nullopt;
    if (in.atEnd()) return std::string();
    std::string reason = in.getText();
    // A text followed by more payload is an answer, not a refusal.
    if (!in.atEnd()) return std::nullopt;
    return reason;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

// Without a form's own text, the no-connection text is shown.
std::string failureText(const std::string& refusal) { return failureText(refusal, big5(kNoConnectionText)); }

std::string failureText(const std::string& refusal, const std::string& usual) {
  return shownRefusal(refusal, usual);
}

}  // namespace varnel
