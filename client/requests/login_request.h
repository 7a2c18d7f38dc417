#pragma once
// Login (code 1) and its reply, as the login loop and the reconnection read it:
//   request  i protocol version 3, i volume serial, t id, t password
//   reply    i -3 (another protocol version) | i -2 (refused), alone when the
//            login was checked and failed, or with t the reason it was
//            refused unchecked (such as too many failed logins from this
//            address) |
//            i employee oid, Employee layout (its password empty), t company
//            (protocol/login_layout.h)
// A reply that never comes is told apart from a refusal: the server may be
// full (its connections all taken), hung or gone. And both are told apart
// from a reply that came wrong (longer than a login reply can be, or broken
// off partway), which says nothing of the server being full.
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/requests/reply_limits.h"

namespace varnel {

class ClientSession;

// The most a login reply holds: the employee's object id, the Employee layout
// and the company name.
inline constexpr size_t kLoginReplyLimit =
    reply_limits::kInt + reply_limits::kEmployeeRecord + reply_limits::text(text_bounds::kCompanyName);

// A refusal's reason is a one-line text at the most.
static_assert(kLoginReplyLimit >= reply_limits::kInt + reply_limits::kLineText);

struct LoginAnswer {
  enum Outcome {
    accepted,      // employeeOid and companyName are set
    outdated,      // -3: this client speaks another protocol version
    refused,       // -2: unknown id, wrong password, no login right or another PC; or,
                   // with a refusal reason, refused unchecked
    notSent,       // the request could not be sent
    noAnswer,      // no reply within the read limit
    brokenReply,   // a reply refused for its length, cut off, too slow, or one that does not read
                   // once it began; the socket is gone
  };
  Outcome outcome = noAnswer;
  int32_t employeeOid = 0;
  std::string companyName;  // Big5
  std::string refusal;      // refused: the reason the server gave, "" when it gave none (Big5)
};

// Texts are Big5, sent as given (untrimmed).
LoginAnswer login(ClientSession& session, int32_t diskSerial, const std::string& id, const std::string& password);

}  // namespace varnel
