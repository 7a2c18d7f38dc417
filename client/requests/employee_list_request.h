#pragma once
// The employee list (request 9, kind "Employee"): every employee the
// condition selects, in one reply.
//   request  t "Employee", t condition ("" for everybody; the server puts a
//            condition in parentheses of its own)
//   reply    i n, n times (i oid, t login id, t branch name or "所有",
//            t name), then t ""
//
// No Qt.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"

namespace varnel {

// The most the employee list holds: the count, every employee of the largest
// chain (i oid, t id, t branch name, t name) and the end marker.
inline constexpr size_t kEmployeeRowLimit =
    reply_limits::kInt + reply_limits::text(text_bounds::kEmployeeId) +
    std::max(reply_limits::text(text_bounds::kBranchName), reply_limits::kEverybodyText) +
    reply_limits::text(text_bounds::kEmployeeName);
inline constexpr size_t kEmployeeListLimit =
    reply_limits::kInt + reply_limits::kMostEmployees * kEmployeeRowLimit + reply_limits::kByte;

// One employee of the list, copied out of the reply (protocol EmployeeRow).
struct EmployeeEntry {
  int32_t oid = 0;
  std::string id;          // login id (Big5)
  std::string branchName;  // the employee's branch, or "所有" for none (Big5)
  std::string name;        // Big5
};

// Refused with the server's reason, or none when no reply came or it does not
// read (a negative count, or one the bytes cannot hold): the caller keeps
// what it had.
ReadAnswer<std::vector<EmployeeEntry>> listEmployees(ClientSession& session, const std::string& condition);

}  // namespace varnel
