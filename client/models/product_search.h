#pragma once
// The condition of the product list's page request, from the search panel.
// The first non-empty input (trimmed) decides, in this order: barcode, id,
// name, category. Every text the staff typed, and the category name, goes into
// the query as one quoted literal of the query language, so an apostrophe
// searches for an apostrophe; "%" and "_" typed keep their LIKE meaning. The
// condition has no leading "and": the server adds its own "order by name".
// Qt-free; texts are Big5.

#include <string>

namespace varnel {

struct ProductSearchInputs {
  std::string barcode;
  std::string id;
  std::string name;
  int categoryIndex = 0;     // 0: "所有" (no category)
  std::string categoryName;  // the combo's text at categoryIndex
};

// "" when no input is set.
std::string productSearchCondition(const ProductSearchInputs& inputs);

}  // namespace varnel
