#pragma once
// Texts some replies carry beside their status:
// - numbers as decimal text (object ids of list rows, stock figures): read as
//   a whole number of 32 bits, else the reply is broken;
// - the reason a refusal (-2) may carry: of an insert, an update, a delete or
//   void, a message, and of a login the server did not check (too many failed
//   logins from the address, a server too busy, a file it can no longer write).
//
// No Qt.

#include <cstdint>
#include <string>

#include "protocol/payload_reader.h"

namespace varnel {

// Throws ProtocolError when the text is not a whole number that fits.
int32_t wholeNumberText(const char* text);

// The reason the server gave after a refusal's status word, read from `in`
// (Big5): "" when the reply ends at the status or what follows is no text.
std::string refusalReason(PayloadReader& in);

// What a form tells the user of a refusal: the server's reason when it gave
// one, else the form's own text (Big5) for the one cause the server leaves
// unnamed (an id, a name or a barcode in use).
std::string shownRefusal(const std::string& reason, const std::string& usual);

}  // namespace varnel
