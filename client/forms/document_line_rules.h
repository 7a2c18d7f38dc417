#pragma once
// The rules of a document's item lines that need no screen: the quantity a
// line sends and the totals the editors show. Texts are Big5 grid cells.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// The quantity a line is sent with: the cell read as the request reads it
// (ParseRealText: "" is 0, commas dropped) and cut toward zero. Throws
// ConvertError when the text is not a number or its integer part does not fit
// in 32 bits, so a request is never left half built.
int32_t lineQuantity(const std::string& cell);

// The goods-in and goods-out total: ParseIntText of each line's quantity
// (digits before the first "."), shown through FormatAmount. Throws
// ConvertError as ParseIntText does.
std::string wholeQuantityTotal(const std::vector<std::string>& quantities);

// The transfer total: ParseRealText of every row's quantity, free rows
// included, shown through FormatAmount.
std::string realQuantityTotal(const std::vector<std::string>& quantities);

}  // namespace varnel
