/*
 * Fits stored texts to their bounds as a reply sends them. fitText returns the text itself when it
 * fits; otherwise it logs the cut and hands back a shortened copy kept in cuts.
 */
#include "server/operations/sent_texts.h"

#include <cstring>

#include "server/operations/record_lookup.h"

namespace varnel {

const char* SentTexts::fitText(const char* text, size_t bound, const char* fieldName, int32_t oid) {
  size_t length = std::strlen(text);
  if (length <= bound) return text;
  log.note(fieldName, oid, length, bound);
  // A deque leaves earlier copies in place, so the pointers already returned stay valid.
  cuts.emplace_back(text, text_bounds::fittingLength(std::string_view(text, length), bound));
  return cuts.back().c_str();
}

// The name is copied out of the record first, so the copy handed back holds.
std::string SentTexts::branchName(dbReference<Branch> ref) {
  std::string name = varnel::branchName(ref);
  return fit(name.c_str(), text_bounds::fieldOf(&Branch::name), int32_t(ref.getOid()));
}

std::string SentTexts::employeeName(dbReference<Employee> ref) {
  std::string name = varnel::employeeName(ref);
  return fit(name.c_str(), text_bounds::fieldOf(&Employee::name), int32_t(ref.getOid()));
}

}  // namespace varnel
