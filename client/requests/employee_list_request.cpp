#include "client/requests/employee_list_request.h"

#include "client/requests/list_request.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"

namespace varnel {
namespace {

// i oid and three empty texts at the least.
constexpr size_t kMinRowWireSize = 7;

}  // namespace

std::optional<std::vector<EmployeeRow>> listEmployees(ClientSession& session, const std::string& condition) {
  PayloadWriter parameters;
  parameters.putText(condition);
  std::optional<Reply> reply = requestList(session, kinds::kEmployee, parameters);
  if (!reply) return std::nullopt;
  try {
    PayloadReader in = reply->reader();
    int32_t count = in.getCount(kMinRowWireSize);
    std::vector<EmployeeRow> rows(static_cast<size_t>(count));
    for (EmployeeRow& row : rows) {
      row.oid = in.getInt();
      row.id = in.getText();
      row.branchName = in.getText();
      row.name = in.getText();
    }
    return rows;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace varnel
