// Request 6: insert.

#include "channel/connection.h"
#include "server/operations/handlers.h"

namespace varnel {

bool insertRequest(ServerOperations&, WWWconnection*) { return false; }

}  // namespace varnel
