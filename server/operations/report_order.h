#pragma once
// The order in which a report lists its products: the order the engine's
// selection of the whole product table by the report's query gives, at the
// cost of sorting only the products the report lists.
//
// The engine sorts by the query's keys and leaves the order of records with
// equal keys to its algorithm run over the whole input. So a sort of the
// listed products alone gives the whole table's order restricted to them
// whenever no two of them have equal keys, or when they are the whole
// selection handed over in the table's stored order (the same input as the
// whole selection's). Otherwise, when two listed products tie, the whole
// selection is sorted as it always was and restricted to the listed ones, so
// ties fall exactly where they always fell.
//
// REQUIRES: a database lock is held (shared is enough); the ids are distinct
// and those that name products name ones the query's condition accepts (an
// id that names no product is passed by).

#include <vector>

#include "engine286/file_layout.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"
#include "server/operations/product_order.h"

namespace varnel::reports {

// Selects the listed products into `products` in that order and returns
// their count; the cursor is on the first one, fetched, so a report walks
// them with next() (a fetch each, no lookup). `query`: the whole-table
// selection ("order by name", "quantity>0 order by category,name", ...).
// `wholeSelection`: `listed` holds every product the query selects, in the
// table's stored order.
int selectInTableOrder(tarvoCursor<Product>& products, const char* query, const std::vector<oid_t>& listed,
                       bool wholeSelection = false);

// The same for the query "order by name", whose whole-table sort the kept
// product order holds: when two listed products share a name, their order is
// read from it, not from a sort of the whole table per report.
int selectInNameOrder(tarvoCursor<Product>& products, const std::vector<oid_t>& listed,
                      ProductNameOrder& wholeSortByName);

// Whether two neighbours of the cursor's selection, sorted by the query,
// have equal keys; the cursor is then back on its first record, fetched.
bool neighboursTie(tarvoCursor<Product>& products, dbQuery& sortedBy);

// The products a report lists, gathered in one walk over every product in
// the table's stored order; then those in the order of the report's
// selection. Costs what the walk costs and a sort of the listed ones, where a
// selection of the whole table with its order sorted every product first.
class ProductListing {
 public:
  enum Verdict { notSelected, notListed, listed };

  // The next product of the walk (stored order): whether the report lists it
  // (notSelected: the product is outside the selection's condition).
  void add(oid_t id, Verdict verdict) {
    if (verdict == notSelected) return;
    selected += 1;
    if (verdict == listed) kept.push_back(id);
  }
  // Selects the listed products into `products` in the order the report's
  // selection gives them (selectInTableOrder); `query` is that selection,
  // whose condition holds exactly for the products added as selected.
  int selectInOrder(tarvoCursor<Product>& products, const char* query) const {
    return selectInTableOrder(products, query, kept, kept.size() == selected);
  }

 private:
  std::vector<oid_t> kept;  // the listed products, in stored order
  size_t selected = 0;      // products of the selection walked
};

}  // namespace varnel::reports
