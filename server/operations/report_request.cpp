// Request 10: reports. The reply carries no status: its first bytes are the
// first row, and every kind ends with its end marker. A kind this server does
// not know gets no reply, and the session goes on.

#include <string>

#include "channel/connection.h"
#include "engine286/tarvo_database.h"
#include "server/operations/report_kinds.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

bool reportRequest(ServerOperations& ops, WWWconnection* c) {
  if (!c->receive()) return false;
  std::string kind = c->getString();
  // Held until the dispatch loop commits: the whole report sees one state.
  ops.database().lock();
  if (kind == "B_LACK") {
    reports::branchShortage(*c);
  } else if (kind == "B_NOACTION") {
    reports::branchWithoutMovement(*c, false);
  } else if (kind == "B_NOSALE") {
    reports::branchWithoutMovement(*c, true);
  } else if (kind == "B_PO") {
    reports::branchMovement<PO>(*c);
  } else if (kind == "B_PRODUCT") {
    reports::productMovement(*c);
  } else if (kind == "B_SO") {
    reports::branchMovement<SO>(*c);
  } else if (kind == "B_STOCK") {
    reports::branchStock(*c);
  } else if (kind == "PO_Q") {
    reports::crossTable<PO>(*c);
  } else if (kind == "SO_PRODUCT") {
    reports::goodsOutDetail(*c);
  } else if (kind == "SO_Q") {
    reports::crossTable<SO>(*c);
  } else if (kind == "STOCK") {
    return reports::allStock(*c);
  }
  return true;
}

}  // namespace

void installReportRequest(ServerOperations& ops) {
  ops.setLoggedInHandler(ServerOperations::kReport, [&ops](WWWconnection* c) { return reportRequest(ops, c); });
}

}  // namespace varnel
