#pragma once
// What the report kinds of request 10 share: the period condition on a
// document table, quantities
// as amount texts, and the per-product slots addressed through a positioned
// cursor's sorted id index.
//
// Everything here runs under the shared database lock the report gate took;
// fetched texts stay valid until the dispatch loop ends the request.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/branch.h"
#include "records/product.h"
#include "server/operations/exchange.h"
#include "server/operations/stock_lines.h"


namespace varnel {

// A quantity or a sum of quantities as users read it ("1,234", "-5", "0").
// Sums are kept in 64 bits so that many large lines cannot wrap.
std::string amountText(int64_t quantity);
void putAmount(Exchange& x, int64_t quantity);

// An int32 reply field from a 64-bit difference, held at the int32 range.
int32_t clampToInt32(int64_t value);

// "(transDate.stamp between <from> and <to>)" with both ends bound; the caller
// appends further conditions with bound values. The engine answers it through
// the transDate index in ascending date order.
// REQUIRES: *from and *to outlive every select with the query.
void startPeriodQuery(dbQuery& query, const int32_t* from, const int32_t* to);

// The category's name ("" for a missing category).
const char* categoryName(tarvoCursor<ProductCategory>& categories, dbReference<ProductCategory> ref);

// The names of the categories a report meets, each looked up once: a report
// of many products names few categories.
class CategoryNames {
 public:
  const char* of(dbReference<ProductCategory> ref);

 private:
  tarvoCursor<ProductCategory> categories;
  std::unordered_map<oid_t, const char*> known;  // points into the file, valid while the lock is held
};

}  // namespace varnel
