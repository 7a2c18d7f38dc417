#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

void installReportRequest(ServerOperations& /*ops*/) {}

}  // namespace varnel
