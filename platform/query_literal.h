#pragma once
// A text value written into a condition of the query language: one string
// literal in single quotes with every quote doubled, so the value can only
// ever be data. The engine's dbQuoteLiteral and the client's filters both
// quote through this one function.
//
// Bytes pass unchanged otherwise: Big5 trail bytes are never a quote (0x27).

#include <string>
#include <string_view>

namespace varnel {

std::string quoteQueryLiteral(std::string_view value);

}  // namespace varnel
