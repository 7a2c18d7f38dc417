#pragma once
// Exchange: one request as a handler sees it, over bytes. The handler decodes
// the request's payload from `in`, does its work, and encodes its reply into
// `out`; the dispatch loop sends `out` when it is not empty. No socket is
// involved, so a handler can be run and tested on bytes alone.
//
// `session` is the connection's login session for the length of the request:
// login puts one in, logout takes it out. The table entry that builds the
// exchange from a connection (ServerOperations::overConnection, in
// server_operations.cpp) hands it back afterwards, also when the handler
// raises.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "server/dispatch/request_outcome.h"
#include "server/operations/login_session.h"
#include "server/operations/password_hash.h"

namespace varnel {

struct Exchange {
  explicit Exchange(std::span<const char> request, std::string peerText = "")
      : in(request), peer(std::move(peerText)) {}

  // The logged-in employee's object id; 0 when no one is logged in.
  int32_t employeeOid() const { return session ? session->employeeOid : 0; }

  PayloadReader in;                       // the request's payload; borrowed bytes
  PayloadWriter out;                      // the reply; nothing is sent when empty
  std::string peer;                       // the peer's IPv4 text, for log lines
  std::unique_ptr<LoginSession> session;  // null when no one is logged in
  // How the request's transaction ends: a handler that refuses after it has
  // changed something asks for kRollback and still writes its reply; the
  // dispatch loop (or whoever runs the handler on bytes) ends it.
  RequestOutcome outcome = RequestOutcome::kCommit;
  // The request changed nothing in the database (set by whoever runs the
  // handler): should its batch not reach the disk, it is told the file
  // cannot be written, not that what it stored may be lost.
  bool storedNothing = false;
  // The password the request carries, hashed before the lock was taken
  // (employee insert and update), for the handler to store.
  PasswordHashedAhead passwordAhead;
};

}  // namespace varnel
