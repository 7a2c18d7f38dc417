#include "server/operations/product_order.h"

#include <algorithm>
#include <string>

#include "engine286/database.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"

namespace varnel {

const std::vector<oid_t>& ProductNameOrder::ids() {
  tarvoCursor<Product> products(dbCursorForUpdate);
  int n = products.selectAll();
  if (valid && n == rows) return order;
  dbQuery query(" order by name");
  int selected = products.select(query);
  selectedAt = products.getDatabase()->getIdsFreed();
  order.clear();
  order.reserve(size_t(selected));
  unique = true;
  std::string previous;
  for (Product* p = selected > 0 ? products.get() : nullptr; p != nullptr; p = products.next()) {
    if (!order.empty() && previous == p->name) unique = false;
    previous = p->name;
    order.push_back(products.currentId());
  }
  stored = order;
  std::sort(stored.begin(), stored.end());
  rows = n;
  valid = true;
  return order;
}

}  // namespace varnel
