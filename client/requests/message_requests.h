#pragma once
// The staff-message requests, each written whole before it is sent and its
// reply read whole after it arrived:
//   page    9  t "EmpMsg", i selector (> 0: with the messages to everybody;
//              the employee's oid, negated for his own only), i from, i to,
//              t condition, i start
//              -> i total; MessageRow per message; t ""; OnlineRow per
//                 employee logged in; t ""   (an unknown employee: i 0 alone)
//   get     5  t "EmpMsg", i oid -> i -1, EmpMsg | i -2
//   insert  6  t "EmpMsg", EmpMsg -> i the new oid | i -2 [t reason]
//   update  7  t "EmpMsg", i oid, EmpMsg -> i -1 | -2 [t reason] | -3 | -4
//   delete  8  t "EmpMsg", i oid, i deleting employee -> i -1 | i -2
// Row layouts are those of protocol/list_rows.h, read by its readers.
//
// No Qt. Texts are Big5.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/requests/delete_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/requests/update_request.h"
#include "client/session/client_session.h"
#include "client/session/reply.h"
#include "records/emp_msg.h"

namespace varnel {

// The most a page holds: the total, a page of messages (t oid text, i date,
// t sender, t recipient, t the text's first line, which may be all of it),
// the end marker, every employee of the largest chain as logged in (t oid
// text, t name), and the end marker.
inline constexpr size_t kMessageRowLimit =
    reply_limits::kNumberText + reply_limits::kInt + reply_limits::text(text_bounds::kEmployeeName) +
    std::max(reply_limits::text(text_bounds::kEmployeeName), reply_limits::kEverybodyText) +
    reply_limits::text(text_bounds::kMessageText);
inline constexpr size_t kMessagePageLimit =
    reply_limits::kInt + reply_limits::kPageRows * kMessageRowLimit + reply_limits::kByte +
    reply_limits::kMostEmployees * (reply_limits::kNumberText + reply_limits::text(text_bounds::kEmployeeName)) +
    reply_limits::kByte;

struct MessagePage {
  struct Row {
    int32_t oid = 0;
    int32_t transDate = -1;
    std::string fromName;
    std::string toName;     // or "所有"
    std::string firstLine;  // with the line feed that ends it, as sent
  };
  struct Online {
    int32_t oid = 0;  // the employee's object id
    std::string name;
  };
  int32_t total = 0;
  std::vector<Row> rows;
  std::vector<Online> online;
};

struct MessagePageQuery {
  int32_t selector = 0;
  int32_t from = 0;  // stamps
  int32_t to = 0;
  std::string condition;
  int32_t start = 0;
};

// Refused with the server's reason, or none when no reply came or it does not
// read (see readMessagePage).
ReadAnswer<MessagePage> requestMessagePage(ClientSession& session, const MessagePageQuery& query);
// The page reply read whole: i total, the rows up to t "", the colleagues up
// to t "". A reply holding the total 0 alone (the session's employee no longer
// exists) is an empty page with nobody online. None when the reply does not
// read (a negative total, bytes missing or left over, an object id that is
// no number).
std::optional<MessagePage> readMessagePage(const Reply& reply);

// A stored message; refused when it is missing (with the server's reason
// when it gave one), none when no reply came.
ReadAnswer<Received<EmpMsg>> requestMessage(ClientSession& session, int32_t oid);
// A new message: accepted with its object id, or refused (with the server's
// reason: too long, past the sender's budget, no room left), or unanswered.
InsertAnswer insertMessage(ClientSession& session, const EmpMsg& message);
UpdateAnswer updateMessage(ClientSession& session, int32_t oid, const EmpMsg& message);
// Deletes a message in the name of the employee.
DeleteAnswer deleteMessage(ClientSession& session, int32_t oid, int32_t employeeOid);

}  // namespace varnel
