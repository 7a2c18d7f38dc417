// Request 10: reports. The reply carries no status: its first bytes are the
// first row, and every kind ends with its end marker. A kind this server does
// not know gets no reply, and the session goes on.

#include <string>

#include "server/operations/exchange.h"
#include "engine286/tarvo_database.h"
#include "protocol/report_kinds.h"
#include "server/operations/report_kinds.h"
#include "server/operations/request_installers.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

// Under the shared lock the gate took: the whole report sees one state, and
// reports run beside each other while every writer waits for them. The lock
// is held until the dispatch loop ends the request, but for the goods in and
// out per product, the cross tables and the total stock, which let it go once
// they have gathered what they show.
bool reportRequest(dbDatabase& db, ProductNameOrder& byName, Exchange& x) {
  std::string kind = x.in.getText();
  if (kind == report_kinds::kBranchShortage) {
    reports::branchShortage(x);
  } else if (kind == report_kinds::kBranchNoMovement) {
    reports::branchWithoutMovement(x, false);
  } else if (kind == report_kinds::kBranchNoSales) {
    reports::branchWithoutMovement(x, true);
  } else if (kind == report_kinds::kBranchGoodsIn) {
    reports::branchMovement<PO>(db, byName, x);
  } else if (kind == report_kinds::kProductMovement) {
    reports::productMovement(x);
  } else if (kind == report_kinds::kBranchGoodsOut) {
    reports::branchMovement<SO>(db, byName, x);
  } else if (kind == report_kinds::kBranchStock) {
    reports::branchStock(x);
  } else if (kind == report_kinds::kGoodsInCrossTable) {
    reports::crossTable<PO>(db, byName, x);
  } else if (kind == report_kinds::kGoodsOutDetail) {
    reports::goodsOutDetail(x);
  } else if (kind == report_kinds::kGoodsOutCrossTable) {
    reports::crossTable<SO>(db, byName, x);
  } else if (kind == report_kinds::kAllStock) {
    return reports::allStock(db, x);
  }
  return true;
}

}  // namespace

void installReportRequest(ServerOperations& ops) {
  ops.setLoggedInReader(ServerOperations::kReport,
                       [&ops](Exchange& x) { return reportRequest(ops.database(), ops.productOrder(), x); });
}

}  // namespace varnel
