#pragma once
// Numbers some replies carry as decimal text (object ids of list rows, stock
// figures): read as a whole number of 32 bits, else the reply is broken.
//
// No Qt.

#include <cstdint>

namespace varnel {

// Throws ProtocolError when the text is not a whole number that fits.
int32_t wholeNumberText(const char* text);

}  // namespace varnel
