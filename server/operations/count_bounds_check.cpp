/*
 * Builds the Big5 refusal for a full table, grouping the bound with thousands separators.
 */
#include "server/operations/count_bounds_check.h"

#include "platform/big5_text.h"
#include "platform/number_format.h"

namespace varnel {

std::string tooManyRecordsMessage(const char* label, int64_t most) {
  return big5(label) + big5("數目已達上限 (最多 ") + InsertThousandsSeparators(std::to_string(most)) +
         big5(" 個), 無法再加入.");
}

}  // namespace varnel
