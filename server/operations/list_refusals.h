#pragma once
// What a product, document, employee or message list is answered when the
// filter staff typed was stopped while it ran: -2 and a text, in place of
// the rows, so that the client shows why rather than an empty list that
// reads as "nothing found" (the same form as every other refusal with a
// text, unwritable_file.h).

#include "platform/big5_text.h"
#include "protocol/payload_writer.h"
#include "protocol/reply_status.h"

namespace varnel {

// The filter spent its evaluation budget.
inline constexpr const char* kFilterOverBudgetText = "尋找超過運算時限, 已停止. 請縮小篩選條件後再試.";
// The filter failed on a record (a division by zero, an index out of range,
// a null reference).
inline constexpr const char* kFilterFailedText = "篩選條件執行時發生錯誤 (例如除以零), 已停止. 請修改篩選條件.";

// -2 and the text, in place of whatever the reply held.
inline void writeFilterStopped(PayloadWriter& out, const char* utf8Text) {
  out.clear();
  out.putInt(protocol::kRefused);
  out.putText(big5(utf8Text).c_str());
}

}  // namespace varnel
