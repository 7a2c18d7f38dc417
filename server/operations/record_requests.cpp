#include <memory>

#include "server/operations/handlers.h"
#include "server/operations/product_order.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

void installRecordRequests(ServerOperations& ops) {
  // Shared by the handlers of this server only, and used under its lock.
  auto order = std::make_shared<ProductNameOrder>();
  ops.setLoggedInHandler(ServerOperations::kGet, [&ops](WWWconnection* c) { return getRequest(ops, c); });
  ops.setLoggedInHandler(ServerOperations::kUpdate,
                         [&ops, order](WWWconnection* c) { return updateRequest(ops, c, *order); });
  ops.setLoggedInHandler(ServerOperations::kDelete,
                         [&ops, order](WWWconnection* c) { return deleteRequest(ops, c, *order); });
  ops.setLoggedInHandler(ServerOperations::kList,
                         [&ops, order](WWWconnection* c) { return listRequest(ops, c, *order); });
}

}  // namespace varnel
