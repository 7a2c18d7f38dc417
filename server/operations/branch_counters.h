#pragma once
// A branch's document counters stay editable, but only within the numbers a
// document can take: the number after the last one must still fit in an
// int32, or every later document of the branch would fail.

#include <cstdint>
#include <limits>

#include "records/branch.h"

namespace varnel {

inline constexpr int32_t kLastCounterValue = std::numeric_limits<int32_t>::max() - 1;

inline constexpr const char* kCountersOutOfRangeText = "入貨、出貨和調貨編號必須在 0 至 2,147,483,646 之間.";

inline bool counterInRange(int32_t counter) { return counter >= 0 && counter <= kLastCounterValue; }

inline bool countersInRange(const Branch& b) {
  return counterInRange(b.poId) && counterInRange(b.soId) && counterInRange(b.shiftId);
}

}  // namespace varnel
