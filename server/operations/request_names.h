#pragma once
// What the server log calls a request: the operator reads the log, and a
// bare request code ("9") says nothing to them.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/payload_reader.h"

namespace varnel {

// The request's name in Traditional Chinese (Big5), followed by its kind in
// parentheses when one is given (a peer's text: made safe for the log and
// cut to a kind's length); an unknown code is named with its number.
std::string requestLogName(int32_t code, std::string_view kind = {});

// The kind a record request's payload begins with, read from a reader at
// the payload's start; "" when it does not begin with a text.
std::string_view kindOf(PayloadReader payloadStart);

}  // namespace varnel
