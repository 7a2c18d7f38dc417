#pragma once
// The rules of the staff messages that need no screen: the condition the text
// filter sends, the reading of a page reply (messages and the colleagues
// logged in) and the memo of an answer. Paging labels and dates are those of
// the document lists (client/forms/document_list_rules.h).
//
// The filter is data: the typed text becomes one quoted literal of the query
// language, so a quote searches for a quote; "%" and "_" stay wildcards.
//
// Texts are Big5. No Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/session/reply.h"

namespace varnel {

// " and message like '%text%'" of the trimmed filter, quotes doubled; "" for
// a blank filter.
std::string messageCondition(const std::string& filterText);

struct MessagePage {
  struct Row {
    std::string oid;  // decimal text of the message's object id
    int32_t transDate = -1;
    std::string fromName;
    std::string toName;     // or "所有"
    std::string firstLine;  // with the line feed that ends it, as sent
  };
  struct Online {
    std::string oid;  // decimal text of the employee's object id
    std::string name;
  };
  int32_t total = 0;
  std::vector<Row> rows;
  std::vector<Online> online;
};

// The page reply read whole: i total, the rows up to t "", the colleagues up
// to t "". A reply holding the total 0 alone (the session's employee no longer
// exists) is an empty page with nobody online. None when the reply does not
// read (a negative total, bytes missing or left over).
std::optional<MessagePage> readMessagePage(const Reply& reply);

// The colleagues of the page but the employee himself.
std::vector<MessagePage::Online> onlineColleagues(const std::vector<MessagePage::Online>& online,
                                                  int32_t employeeOid);

// The memo of an answer: an empty line, the 30-hyphen rule and
// "回覆 " + sender + " 以下的信息:" above the answered text.
std::string answerMemo(const std::string& answeredText, const std::string& senderName);

}  // namespace varnel
