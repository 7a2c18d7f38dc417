#pragma once
// The requests on stored records (get, update, delete or void, paged list)
// and the report request each install their handlers behind the login gate.

namespace varnel {

class ServerOperations;

void installRecordRequests(ServerOperations& ops);  // 5, 7, 8, 9
void installReportRequest(ServerOperations& ops);   // 10

}  // namespace varnel
