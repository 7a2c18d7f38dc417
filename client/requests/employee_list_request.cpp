/*
 * Asks for the employee list with the condition as its one parameter, then copies each EmployeeRow
 * of the reply into an EmployeeEntry.
 */
#include "client/requests/employee_list_request.h"

#include "client/requests/list_request.h"
#include "protocol/list_rows.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"

namespace varnel {

ReadAnswer<std::vector<EmployeeEntry>> listEmployees(ClientSession& session, const std::string& condition) {
  PayloadWriter parameters;
  parameters.putText(condition);
  std::optional<Reply> reply = requestList(session, kinds::kEmployee, kEmployeeListLimit, parameters);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<std::vector<EmployeeEntry>>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    // A negative count, or one with more rows than the remaining bytes can hold at the row's wire
    // size, fails the read, and the catch turns it into none.
    int32_t count = in.getCount(kEmployeeRowWireSize);
    std::vector<EmployeeEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      EmployeeRow row;
      readRow(row, in);
      entries.push_back({row.oid, row.id, row.branchName, row.name});
    }
    return entries;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace varnel
