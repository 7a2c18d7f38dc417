#pragma once
// The quantity an item line is sent with, checked before anything is sent.
// Texts are Big5 grid cells. (The totals the editors show are the line
// entry's, line_entry.h.)

#include <cstdint>
#include <string>

namespace varnel {

// The quantity a line is sent with: the cell read as the request reads it
// (ParseRealText: "" is 0, commas dropped) and cut toward zero. Throws
// ConvertError when the text is not a number or its integer part does not fit
// in 32 bits, so a request is never left half built.
int32_t lineQuantity(const std::string& cell);

}  // namespace varnel
