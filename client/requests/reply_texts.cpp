/*
 * Reads the number texts and refusal reasons replies carry, and picks what a form shows for a
 * refusal.
 */
#include "client/requests/reply_texts.h"

#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "protocol/protocol_error.h"

namespace varnel {

int32_t wholeNumberText(const char* text) {
  try {
    return parseDecimalInt(text);
  } catch (const ConvertError&) {
    throw ProtocolError("a reply holds a number text that is no whole number");
  }
}

std::string refusalReason(PayloadReader& in) {
  if (in.remaining() == 0) return {};
  try {
    return in.getText();
  } catch (const ProtocolError&) {
    return {};
  }
}

std::string shownRefusal(const std::string& reason, const std::string& usual) {
  return reason.empty() ? usual : reason;
}

}  // namespace varnel
