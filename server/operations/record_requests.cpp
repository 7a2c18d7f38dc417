#include "server/operations/handlers.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

void installRecordRequests(ServerOperations& ops) {
  // Gets and lists only read: they run beside each other and beside reports.
  ops.setLoggedInReader(ServerOperations::kGet, [&ops](Exchange& x) { return getRequest(ops, x); });
  ops.setLoggedInHandler(
      ServerOperations::kUpdate, [&ops](Exchange& x) { return updateRequest(ops, x); }, hashUpdatedPasswordAhead);
  ops.setLoggedInHandler(ServerOperations::kDelete, [&ops](Exchange& x) { return deleteRequest(ops, x); });
  ops.setLoggedInReader(ServerOperations::kList, [&ops](Exchange& x) { return listRequest(ops, x); });
}

}  // namespace varnel
