/*
 * Counts the messages a sender has stored, and their text bytes, by querying the message records
 * at each call. It checks a proposed change against a MessageBudget and formats the refusal text
 * naming the bounds. withinMessageBudget runs storedMessagesOf on each check; messageBudgetRefusal
 * only formats.
 */
#include "server/operations/message_budget.h"

#include <cstring>

#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "records/emp_msg.h"
#include "records/employee.h"

namespace varnel {

namespace {

// 16777216 as "16 MB", 2048 as "2 KB", else the bytes.
std::string bytesText(int64_t bytes) {
  // Example: 16777216 is a whole number of MB and gives 16 MB; 1572864 is not, but is a whole
  // number of KB and gives 1536 KB.
  if (bytes >= (1 << 20) && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return InsertThousandsSeparators(std::to_string(bytes)) + big5(" 位元組");
}

}  // namespace

StoredMessages storedMessagesOf(int32_t sender) {
  StoredMessages stored;
  dbReference<Employee> from{oid_t(sender)};
  dbQuery query;
  query.appendText("from=").addReference(&from);
  tarvoCursor<EmpMsg> messages(dbCursorForUpdate);
  stored.count = messages.select(query);
  // With nothing selected there are no rows to read, so the loop is skipped.
  if (stored.count == 0) return stored;
  // Bytes are the strlen of each text, without its terminator.
  for (EmpMsg* m = messages.get(); m != nullptr; m = messages.next()) stored.bytes += int64_t(std::strlen(m->message));
  return stored;
}

bool withinMessageBudget(int32_t sender, const MessageBudget& budget, int64_t addedMessages, int64_t addedBytes) {
  // With no bound set, the query is skipped entirely.
  if (budget.count <= 0 && budget.bytes <= 0) return true;
  StoredMessages stored = storedMessagesOf(sender);
  // Only what grows is held to the bound: a sender already past a bound
  // lowered meanwhile may still shorten a message.
  if (addedMessages > 0 && budget.count > 0 && stored.count + addedMessages > budget.count) return false;
  if (addedBytes > 0 && budget.bytes > 0 && stored.bytes + addedBytes > budget.bytes) return false;
  return true;
}

std::string messageBudgetRefusal(const MessageBudget& budget) {
  std::string most;
  if (budget.count > 0) most = InsertThousandsSeparators(std::to_string(budget.count)) + big5(" 則");
  // The joining text goes in only when both bounds are set; with neither set, the parentheses hold
  // nothing.
  if (budget.bytes > 0) most += (most.empty() ? "" : big5(", 共 ")) + bytesText(budget.bytes);
  return big5("你已儲存的訊息已達上限 (最多 ") + most + big5("), 請先刪除自己的舊訊息.");
}

}  // namespace varnel
