#pragma once
// The count bounds on what an insert stores (protocol/count_bounds.h): a new
// branch, category, employee or product is refused with -2 and a message
// naming the kind and its bound once its table holds that many, and nothing
// is stored.
//
// Inserts run one at a time under the exclusive database lock, and a request
// sees what every earlier one stored, committed or still waiting for its
// flush: so concurrent inserts cannot pass the bound together. A batch whose
// flush fails is rolled back whole, which only lowers the count.
//
// REQUIRES: the exclusive database lock is held.

#include <cstdint>
#include <string>

#include "engine286/tarvo_cursor.h"
#include "protocol/count_bounds.h"
#include "protocol/reply_status.h"
#include "server/operations/exchange.h"

namespace varnel {

// "倉庫數目已達上限 (最多 1,000 個), 無法再加入." for a kind's label (UTF-8)
// and bound. Big5.
std::string tooManyRecordsMessage(const char* label, int64_t most);

// Writes the refusal (i -2, t message) when R's table already holds `most`
// records or more; true when it did.
template <class R>
bool refuseAtCountBound(int64_t most, Exchange& x) {
  tarvoCursor<R> stored;
  if (stored.selectAll() < most) return false;
  x.out.putInt(protocol::kRefused);
  x.out.putText(tooManyRecordsMessage(count_bounds::countBoundOf<R>().label, most).c_str());
  return true;
}

}  // namespace varnel
