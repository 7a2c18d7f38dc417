#include "server/operations/handlers.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

void installRecordRequests(ServerOperations& ops) {
  ops.setLoggedInHandler(ServerOperations::kGet, [&ops](WWWconnection* c) { return getRequest(ops, c); });
  ops.setLoggedInHandler(ServerOperations::kUpdate, [&ops](WWWconnection* c) { return updateRequest(ops, c); });
  ops.setLoggedInHandler(ServerOperations::kDelete, [&ops](WWWconnection* c) { return deleteRequest(ops, c); });
  ops.setLoggedInHandler(ServerOperations::kList, [&ops](WWWconnection* c) { return listRequest(ops, c); });
}

}  // namespace varnel
