/*
 * Orders a report's listed products as the whole-table selection by its query would, while sorting
 * only the listed ones. A sort of the listed set is kept unless neighboursTie finds two adjacent
 * records with equal keys. In that case selectInTableOrder sorts the whole selection and keeps the
 * listed ids in its order, and selectInNameOrder reads the order from the kept name order instead.
 */
#include "server/operations/report_order.h"

#include <algorithm>
#include <unordered_set>

#include "engine286/database.h"
#include "engine286/query.h"
#include "engine286/sort.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"

namespace varnel::reports {

namespace {

std::vector<oid_t> selectedIds(tarvoCursor<Product>& products) {
  std::vector<oid_t> ids;
  ids.reserve(size_t(std::max(products.selectedCount(), 0)));
  // Steps through the base cursor's next, so each id is taken without fetching its record.
  for (bool more = products.first(); more; more = products.tarvoAnyCursor::next()) ids.push_back(products.currentId());
  return ids;
}

}  // namespace

bool neighboursTie(tarvoCursor<Product>& products, dbQuery& sortedBy) {
  dbDatabase& db = *products.getDatabase();
  bool tie = false;
  // 0 marks that no record has been seen yet; the loop stops at the first tie.
  oid_t previous = 0;
  for (bool more = products.first(); more && !tie; more = products.tarvoAnyCursor::next()) {
    if (previous != 0) tie = dbCompareRecords(db, sortedBy.orderBy, previous, products.currentId()) == 0;
    previous = products.currentId();
  }
  // Rewinds and fetches so callers can walk the selection with next().
  if (products.first()) products.fetch();
  return tie;
}

int selectInTableOrder(tarvoCursor<Product>& products, const char* query, const std::vector<oid_t>& listed,
                       bool wholeSelection) {
  dbQuery order(query);
  if (listed.size() < 2) {
    dbQuery asGiven("");
    return products.selectAmong(asGiven, listed);
  }
  int n = products.selectAmong(order, listed);
  // A whole selection in stored order is the whole sort's own input, so its order already matches.
  if (wholeSelection || !neighboursTie(products, order)) return n;

  // Equal keys among the listed: only the whole selection's sort says where
  // each of them falls.
  std::unordered_set<oid_t> wanted(listed.begin(), listed.end());
  products.select(order);
  uint64_t rowsAsOf = products.getDatabase()->getIdsFreed();  // the ids below come from that selection
  std::vector<oid_t> inOrder;
  inOrder.reserve(listed.size());
  // Listed {7, 3} with whole order 3, 9, 7 gives inOrder 3, 7.
  for (oid_t id : selectedIds(products)) {
    if (wanted.count(id) != 0) inOrder.push_back(id);
  }
  dbQuery asGiven("");
  return products.selectAmong(asGiven, inOrder, rowsAsOf);
}

int selectInNameOrder(tarvoCursor<Product>& products, const std::vector<oid_t>& listed,
                      ProductNameOrder& wholeSortByName) {
  dbQuery asGiven("");
  if (listed.size() < 2) return products.selectAmong(asGiven, listed);
  dbQuery order("order by name");
  int n = products.selectAmong(order, listed);
  if (!neighboursTie(products, order)) return n;
  // The kept name order places products with the same name without a whole-table sort.
  return products.selectAmong(asGiven, wholeSortByName.inWholeSortOrder(listed));
}

}  // namespace varnel::reports
