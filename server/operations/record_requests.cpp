#include <memory>

#include "server/operations/handlers.h"
#include "server/operations/product_order.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

void installRecordRequests(ServerOperations& ops) {
  // Shared by the handlers of this server only, and used under its lock.
  auto order = std::make_shared<ProductNameOrder>();
  ops.setLoggedInHandler(ServerOperations::kGet, [&ops](Exchange& x) { return getRequest(ops, x); });
  ops.setLoggedInHandler(
      ServerOperations::kUpdate, [&ops, order](Exchange& x) { return updateRequest(ops, x, *order); },
      hashUpdatedPasswordAhead);
  ops.setLoggedInHandler(ServerOperations::kDelete,
                         [&ops, order](Exchange& x) { return deleteRequest(ops, x, *order); });
  ops.setLoggedInHandler(ServerOperations::kList,
                         [&ops, order](Exchange& x) { return listRequest(ops, x, *order); });
}

}  // namespace varnel
