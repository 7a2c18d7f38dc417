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

#include <type_traits>
#include <vector>

#include "engine286/file_layout.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"

namespace varnel::reports {

// Selects the listed products into `products` in that order and returns
// their count; the cursor is on the first one, fetched, so a report walks
// them with next() (a fetch each, no lookup). `query`: the whole-table
// selection ("order by name", "quantity>0 order by category,name", ...).
// `wholeSelection`: `listed` holds every product the query selects, in the
// table's stored order.
int selectInTableOrder(tarvoCursor<Product>& products, const char* query, const std::vector<oid_t>& listed,
                       bool wholeSelection = false);

// Whether two neighbours of the cursor's selection, sorted by the query,
// have equal keys; the cursor is then back on its first record, fetched.
bool neighboursTie(tarvoCursor<Product>& products, dbQuery& sortedBy);

// One walk over every product in the table's stored order, keeping the ones
// a report lists; then those in the order of the report's selection. Costs a
// fetch per product and a sort of the listed ones, where a selection of the
// whole table with its order sorted every product first.
class ProductListing {
 public:
  enum Verdict { notSelected, notListed, listed };

  // verdict(product, id) tells whether the report lists the product: true or
  // false when the report's selection holds every product, else a Verdict
  // (notSelected: the product is outside the selection's condition).
  template <class VerdictOf>
  void scan(VerdictOf&& verdict);
  // Selects the listed products into `products` in the order the report's
  // selection gives them (selectInTableOrder); `query` is that selection,
  // whose condition holds exactly for the products scan() found selected.
  int selectInOrder(tarvoCursor<Product>& products, const char* query) const {
    return selectInTableOrder(products, query, kept, kept.size() == selected);
  }

 private:
  std::vector<oid_t> kept;  // the listed products, in stored order
  size_t selected = 0;      // products of the selection walked
};

template <class VerdictOf>
void ProductListing::scan(VerdictOf&& verdict) {
  tarvoCursor<Product> products;
  if (products.selectAll() == 0) return;
  for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
    Verdict v;
    if constexpr (std::is_same_v<decltype(verdict(*p, products.currentId())), bool>) {
      v = verdict(*p, products.currentId()) ? listed : notListed;
    } else {
      v = verdict(*p, products.currentId());
    }
    if (v == notSelected) continue;
    selected += 1;
    if (v == listed) kept.push_back(products.currentId());
  }
}

}  // namespace varnel::reports
