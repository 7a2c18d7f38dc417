/*
 * Builds the message list's filter condition, the online list without the employee, and the quoted
 * block above an answered message. Each function works on its arguments alone.
 */
#include "client/models/message_rules.h"

#include "platform/big5_text.h"
#include "platform/query_literal.h"

namespace varnel {

namespace {

// Only spaces are trimmed. A text of spaces alone gives "", which messageCondition turns into no
// condition.
std::string trimmedBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string messageCondition(const std::string& filterText) {
  std::string text = trimmedBlanks(filterText);
  if (text.empty()) return {};
  return " and message like " + quoteQueryLiteral("%" + text + "%");
}

std::vector<MessagePage::Online> onlineColleagues(const std::vector<MessagePage::Online>& online,
                                                  int32_t employeeOid) {
  std::vector<MessagePage::Online> colleagues;
  for (const MessagePage::Online& o : online) {
    // Every entry with the employee's oid is dropped, and the rest keep their order.
    if (o.oid != employeeOid) colleagues.push_back(o);
  }
  return colleagues;
}

std::string answerMemo(const std::string& answeredText, const std::string& senderName) {
  return "\n" + std::string(30, '-') + "\n" + big5("回覆 ") + senderName + big5(" 以下的信息:") + "\n" +
         answeredText;
}

}  // namespace varnel
