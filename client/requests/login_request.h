#pragma once
// Login (code 1) and its reply, as the login loop and the reconnection read it:
//   request  i protocol version 3, i volume serial, t id, t password
//   reply    i -3 (another protocol version) | i -2 (refused) |
//            i employee oid, Employee layout (its password empty), t company
// A reply that never comes is told apart from a refusal: the server may be
// full (its connections all taken), hung or gone.
//
// No Qt.

#include <cstdint>
#include <string>

namespace varnel {

class ClientSession;

struct LoginAnswer {
  enum Outcome {
    accepted,      // employeeOid and companyName are set
    outdated,      // -3: this client speaks another protocol version
    refused,       // -2: unknown id, wrong password, no login right or another PC
    notSent,       // the request could not be sent
    noAnswer,      // no reply within the read limit, or a reply that does not read
  };
  Outcome outcome = noAnswer;
  int32_t employeeOid = 0;
  std::string companyName;  // Big5
};

// Texts are Big5, sent as given (untrimmed).
LoginAnswer login(ClientSession& session, int32_t diskSerial, const std::string& id, const std::string& password);

}  // namespace varnel
