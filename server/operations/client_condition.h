#pragma once
// The filter staff type into a list form, confined to its own place in the
// server's query.
//
// The text stays a feature (any condition of the query language), but it can
// only narrow what the server selects: it must be one complete condition whose
// parentheses balance outside quoted texts, and the server puts it in
// parentheses and joins it to its own restrictions with "and". A text that
// could close the server's parentheses or leave a literal open is refused,
// and the list then selects nothing, as for a condition that does not compile.
// Which fields a filter may read is decided on its compiled form
// (hidden_fields.h), not here on its words.

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

enum class LeadingAnd {
  Expected,  // the document and message lists send " and ..."
  None,      // the product and employee lists send the condition alone
};

// The condition to put in parentheses: "" when there is none (nothing is
// added), no value when it is refused. With LeadingAnd::Expected one leading
// "and" (any letter case, followed by a blank or "(") is taken off.
std::optional<std::string> confineCondition(std::string_view text, LeadingAnd leading);

}  // namespace varnel
