#pragma once
// The session value a connection carries while an employee is logged in on
// it. The login handler creates it, the logout handler (which also runs at
// every end of a session) deletes it; nothing else owns it.

#include <cstdint>

#include "channel/connection.h"

namespace varnel {

struct LoginSession {
  int32_t employeeOid = 0;  // the logged-in Employee
  uint64_t sessionId = 0;   // its row in the session registry
};

// The connection's session, or null when no one is logged in on it.
inline LoginSession* loginSessionOf(WWWconnection* c) { return static_cast<LoginSession*>(c->session); }

}  // namespace varnel
