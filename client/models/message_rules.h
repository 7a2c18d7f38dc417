#pragma once
// The rules of the staff messages that need no screen: the condition the text
// filter sends, who of the colleagues online the list shows, and the memo of
// an answer. Paging labels and dates are those of the document lists
// (document_list_rules.h).
//
// The filter is data: the typed text becomes one quoted literal of the query
// language, so a quote searches for a quote; "%" and "_" stay wildcards.
//
// Texts are Big5. No Qt.

#include <cstdint>
#include <string>
#include <vector>

#include "client/requests/message_requests.h"

namespace varnel {

// " and message like '%text%'" of the trimmed filter, quotes doubled; "" for
// a blank filter.
std::string messageCondition(const std::string& filterText);

// The colleagues of the page but the employee himself.
std::vector<MessagePage::Online> onlineColleagues(const std::vector<MessagePage::Online>& online,
                                                  int32_t employeeOid);

// The memo of an answer: an empty line, the 30-hyphen rule and
// "回覆 " + sender + " 以下的信息:" above the answered text.
std::string answerMemo(const std::string& answeredText, const std::string& senderName);

}  // namespace varnel
