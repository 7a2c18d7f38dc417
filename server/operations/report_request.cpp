// Request 10: reports. The reply carries no status: its first bytes are the
// first row, and every kind ends with its end marker. A kind this server does
// not know gets no reply, and the session goes on.

#include <string>

#include "server/operations/exchange.h"
#include "engine286/tarvo_database.h"
#include "server/operations/report_kinds.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

bool reportRequest(ServerOperations& ops, Exchange& x) {
  std::string kind = x.in.getText();
  // Held until the dispatch loop commits: the whole report sees one state.
  ops.database().lock();
  if (kind == "B_LACK") {
    reports::branchShortage(x);
  } else if (kind == "B_NOACTION") {
    reports::branchWithoutMovement(x, false);
  } else if (kind == "B_NOSALE") {
    reports::branchWithoutMovement(x, true);
  } else if (kind == "B_PO") {
    reports::branchMovement<PO>(x);
  } else if (kind == "B_PRODUCT") {
    reports::productMovement(x);
  } else if (kind == "B_SO") {
    reports::branchMovement<SO>(x);
  } else if (kind == "B_STOCK") {
    reports::branchStock(x);
  } else if (kind == "PO_Q") {
    reports::crossTable<PO>(x);
  } else if (kind == "SO_PRODUCT") {
    reports::goodsOutDetail(x);
  } else if (kind == "SO_Q") {
    reports::crossTable<SO>(x);
  } else if (kind == "STOCK") {
    return reports::allStock(x);
  }
  return true;
}

}  // namespace

void installReportRequest(ServerOperations& ops) {
  ops.setLoggedInHandler(ServerOperations::kReport, [&ops](Exchange& x) { return reportRequest(ops, x); });
}

}  // namespace varnel
