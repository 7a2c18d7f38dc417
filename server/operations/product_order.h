#pragma once
// The object ids of all products in the order the product list selects them
// without a filter ("order by name"), kept in memory between requests so that
// a page does not sort the whole table each time. The stored schema has no
// index on the name, and gets none.
//
// The order is the engine's own sort of the same selection, so a cached page
// holds exactly the rows an uncached one would. It is rebuilt when the number
// of products changed (an insert) or after invalidate(), which the update and
// delete handlers call for every product they change or remove.
//
// When no two products share a name, every correct sort by name gives one
// order, so a filtered list is the kept order restricted to the filter's
// selection: the filter is evaluated without its sort.
//
// REQUIRES: every call holds the exclusive database lock, which also
// serialises the callers; the object lives no longer than its database.

#include <vector>

#include "engine286/file_layout.h"

namespace varnel {

class ProductNameOrder {
 public:
  const std::vector<oid_t>& ids();
  // The same ids in ascending order, which is about the order the records
  // lie in the file: a filter tries them in this order (as of ids()).
  const std::vector<oid_t>& idsInStoredOrder() const { return stored; }
  // The database's freed-ids mark when the order was selected (as of ids()):
  // while it holds, every id is still a product.
  uint64_t rowsAsOf() const { return selectedAt; }
  // No two products have the same name (as of ids()).
  bool namesUnique() const { return unique; }
  void invalidate() { valid = false; }

 private:
  std::vector<oid_t> order;  // the ids in list order, when valid
  std::vector<oid_t> stored;  // the same, ascending
  uint64_t selectedAt = 0;     // see rowsAsOf
  bool valid = false;
  int rows = -1;             // products in the table when the order was built
  bool unique = false;       // no two neighbours in the order have equal names
};

}  // namespace varnel
