/*
 * Builds the product list's condition from the first search input that is set. Each test returns
 * at once, so later inputs are ignored.
 */
#include "client/models/product_search.h"

#include "platform/big5_text.h"
#include "platform/query_literal.h"

namespace varnel {

std::string productSearchCondition(const ProductSearchInputs& inputs) {
  std::string barcode = trimBlanks(inputs.barcode);
  if (!barcode.empty()) return "barcode=" + quoteQueryLiteral(barcode);
  std::string id = trimBlanks(inputs.id);
  if (!id.empty()) return "id like " + quoteQueryLiteral("%" + id + "%");
  std::string name = trimBlanks(inputs.name);
  if (!name.empty()) return "name like " + quoteQueryLiteral("%" + name + "%");
  // The category name goes in untrimmed and is matched exactly, with no wildcards.
  if (inputs.categoryIndex >= 1) return "category.name=" + quoteQueryLiteral(inputs.categoryName);
  return "";
}

}  // namespace varnel
