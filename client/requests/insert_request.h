#pragma once
// The insert request (code 6): a new record, documents with their lines.
//   request  t kind, then the kind's body (the record's layout; documents:
//            i n and n item lines; products: their lines)
//   reply    i the new object id (or -1) when accepted, i -2 when refused,
//            with a text saying why unless the cause is the one the form
//            names by itself (an id, name or barcode in use); some kinds add
//            more (a document's number)
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"
#include "protocol/reply_status.h"

namespace varnel {

// The most an insert reply holds: the new object id, a goods-out document's
// date and its number, or -2 and the server's refusal text.
inline constexpr size_t kInsertReplyLimit = reply_limits::kRecordReply;

struct InsertAnswer {
  bool answered = false;  // false: not sent, or no reply came
  int32_t first = protocol::kRefused;  // the reply's first int32
  Reply reply;            // the whole reply, for what a kind adds after the first int32
  std::string refusal;    // refused (-2): the reason the server gave, "" when it gave none (Big5)

  // The client counts an insert as accepted when the first int32 is -1 or more.
  bool accepted() const { return answered && first >= -1; }
};

InsertAnswer requestInsert(ClientSession& session, std::string_view kind, const PayloadWriter& body);

}  // namespace varnel
