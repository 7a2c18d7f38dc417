/*
 * Turns the product search inputs into a condition string: the first non-blank of barcode (exact
 * match), id or name (contains) wins, else a chosen category by name, else empty. quotedLiteral
 * wraps text in apostrophes and doubles any inside.
 */
#include "client/forms/product_search.h"

#include "platform/big5_text.h"

namespace varnel {

// Example: O'Neil becomes 'O''Neil'.
std::string quotedLiteral(const std::string& text) {
  // Big5 trail bytes are never 0x27, so each apostrophe byte is a character.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string productSearchCondition(const ProductSearchInputs& inputs) {
  std::string barcode = trimBlanks(inputs.barcode);
  if (!barcode.empty()) return "barcode=" + quotedLiteral(barcode);
  std::string id = trimBlanks(inputs.id);
  if (!id.empty()) return "id like " + quotedLiteral("%" + id + "%");
  std::string name = trimBlanks(inputs.name);
  if (!name.empty()) return "name like " + quotedLiteral("%" + name + "%");
  // Index 0 is the all item and gives no condition.
  if (inputs.categoryIndex >= 1) return "category.name=" + quotedLiteral(inputs.categoryName);
  return "";
}

}  // namespace varnel
