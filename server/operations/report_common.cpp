/*
 * Shared helpers for the report kinds: quantities as amount texts, a clamp to the int32 range, the
 * bound period condition, and category names looked up once per report and then reused.
 */
#include "server/operations/report_common.h"

#include <limits>

#include "server/operations/exchange.h"
#include "platform/number_format.h"

namespace varnel {

std::string amountText(int64_t quantity) { return quantity == 0 ? "0" : FormatAmount(double(quantity), true); }

// Most cells of a cross table are 0: they cost no formatting.
void putAmount(Exchange& x, int64_t quantity) {
  if (quantity == 0) {
    x.out.putText("0");
  } else {
    x.out.putText(amountText(quantity).c_str());
  }
}

// Values outside the range stop at its nearest end: a difference of 3000000000 is written as
// 2147483647.
int32_t clampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

// Both ends are bound through their pointers, so a select reads the current values of *from and
// *to, not the values when the query was built.
void startPeriodQuery(dbQuery& query, const int32_t* from, const int32_t* to) {
  query.appendText("(transDate.stamp between ").addInt4(from).appendText(" and ").addInt4(to).appendText(")");
}

const char* categoryName(tarvoCursor<ProductCategory>& categories, dbReference<ProductCategory> ref) {
  ProductCategory* category = categories.at(ref);
  return category != nullptr ? category->name : "";
}

// A missing category is stored as "" too, so it is looked up only once.
const char* CategoryNames::of(dbReference<ProductCategory> ref) {
  auto found = known.find(ref.getOid());
  if (found != known.end()) return found->second;
  const char* name = categoryName(categories, ref);
  known.emplace(ref.getOid(), name);
  return name;
}

}  // namespace varnel
