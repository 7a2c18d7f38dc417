/*
 * Wraps the value in single quotes and doubles each quote inside it: it's becomes 'it''s'.
 */
#include "platform/query_literal.h"

namespace varnel {

std::string quoteQueryLiteral(std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '\'';
  for (char c : value) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace varnel
