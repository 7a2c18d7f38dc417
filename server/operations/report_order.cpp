#include "server/operations/report_order.h"

#include <unordered_set>

#include "engine286/query.h"
#include "engine286/sort.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"

namespace varnel::reports {

namespace {

std::vector<oid_t> selectedIds(tarvoCursor<Product>& products) {
  std::vector<oid_t> ids;
  ids.reserve(size_t(std::max(products.selectedCount(), 0)));
  for (bool more = products.first(); more; more = products.tarvoAnyCursor::next()) ids.push_back(products.currentId());
  return ids;
}

}  // namespace

std::vector<oid_t> inTableOrder(const char* query, const std::vector<oid_t>& listed, bool wholeSelection) {
  if (listed.size() < 2) return listed;
  dbQuery order(query);
  tarvoCursor<Product> products;
  products.selectAmong(order, listed);
  std::vector<oid_t> sorted = selectedIds(products);
  if (wholeSelection) return sorted;
  dbDatabase& db = *products.getDatabase();
  bool tie = false;
  for (size_t i = 1; i < sorted.size() && !tie; i++) tie = dbCompareRecords(db, order.orderBy, sorted[i - 1], sorted[i]) == 0;
  if (!tie) return sorted;

  // Equal keys among the listed: only the whole selection's sort says where
  // each of them falls.
  std::unordered_set<oid_t> wanted(listed.begin(), listed.end());
  products.select(order);
  std::vector<oid_t> inOrder;
  inOrder.reserve(listed.size());
  for (oid_t id : selectedIds(products)) {
    if (wanted.count(id) != 0) inOrder.push_back(id);
  }
  return inOrder;
}

}  // namespace varnel::reports
