#include "server/operations/client_condition.h"

namespace varnel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool startsWithAnd(std::string_view text) {
  if (text.size() < 3) return false;
  for (size_t i = 0; i < 3; i++) {
    if ((text[i] | 0x20) != "and"[i]) return false;
  }
  return text.size() == 3 || isBlank(text[3]) || text[3] == '(';
}

// Parentheses balance outside literals and no literal is left open. A doubled
// quote inside a literal closes and reopens it, which comes out the same.
// Big5 trail bytes are 0x40 or above, so they never look like ( ) - or '.
// The query language reads "--" outside a literal as a comment to the end of
// the line, where a quote would hide the rest of the text from this check
// while the compiler reads it as code: a filter has no use for comments, so
// it may hold none.
bool isOneCondition(std::string_view text) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!quoted && c == '-' && i + 1 < text.size() && text[i + 1] == '-') return false;
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      depth++;
    } else if (!quoted && c == ')') {
      if (--depth < 0) return false;
    } else if (c == '\0') {
      return false;
    }
  }
  return depth == 0 && !quoted;
}

}  // namespace

std::optional<std::string> confineCondition(std::string_view text, LeadingAnd leading) {
  text = trimmed(text);
  if (leading == LeadingAnd::Expected && startsWithAnd(text)) text = trimmed(text.substr(3));
  if (text.empty()) return std::string();
  if (!isOneCondition(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace varnel
