#include "client/requests/message_requests.h"

#include "platform/big5_text.h"
#include "platform/query_literal.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"

namespace varnel {

namespace {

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

std::optional<MessagePage> readMessagePage(const Reply& reply) {
  MessagePage page;
  try {
    PayloadReader in = reply.reader();
    page.total = in.getInt();
    if (page.total < 0) return std::nullopt;
    if (page.total == 0 && in.atEnd()) return page;  // an employee the server no longer has
    for (;;) {
      std::string oid = in.getText();
      if (oid.empty()) break;
      MessagePage::Row row;
      row.oid = std::move(oid);
      row.transDate = in.getInt();
      row.fromName = in.getText();
      row.toName = in.getText();
      row.firstLine = in.getText();
      page.rows.push_back(std::move(row));
    }
    for (;;) {
      std::string oid = in.getText();
      if (oid.empty()) break;
      page.online.push_back({std::move(oid), in.getText()});
    }
    if (!in.atEnd()) return std::nullopt;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
  return page;
}

std::vector<MessagePage::Online> onlineColleagues(const std::vector<MessagePage::Online>& online,
                                                  int32_t employeeOid) {
  std::vector<MessagePage::Online> colleagues;
  for (const MessagePage::Online& o : online) {
    if (o.oid == std::to_string(employeeOid)) continue;
    colleagues.push_back(o);
  }
  return colleagues;
}

std::string answerMemo(const std::string& answeredText, const std::string& senderName) {
  return "\n" + std::string(30, '-') + "\n" + big5("回覆 ") + senderName + big5(" 以下的信息:") + "\n" +
         answeredText;
}

}  // namespace varnel
