#pragma once
// The report request (code 10): every report the client runs, sent whole and
// read whole into the table its form shows (report_replies.h).
//   request  t kind, then the kind's parameters (protocol/report_rows.h)
//   reply    rows at once (no status), ended by the kind's end marker; "STOCK"
//            travels compressed
// Each function gives none when the exchange failed or the reply is broken:
// the form says so and keeps what it shows. Times are local seconds, sent as
// the 32-bit stamps of the wire; texts are Big5.
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "client/requests/report_table.h"
#include "client/session/client_session.h"

namespace varnel {

using reports::ReportTable;

// The most a report reply may hold, and the most the all-stock report may
// inflate to: a report grows with the products and movements of the whole
// chain, so its cap is a limit fit for the largest chain rather than a sum of
// rows. Settable (tests lower it); it holds for the next report.
inline constexpr size_t kDefaultReportReplyLimit = size_t{256} << 20;
size_t reportReplyLimit();
void setReportReplyLimit(size_t bytes);

// One branch over a period: goods out ("B_SO") and goods in ("B_PO") per product.
std::optional<ReportTable> requestBranchGoodsOut(ClientSession& session, int32_t branch, time_t from, time_t to);
std::optional<ReportTable> requestBranchGoodsIn(ClientSession& session, int32_t branch, time_t from, time_t to);
// Products in stock at the branch without movement since the date ("B_NOACTION").
std::optional<ReportTable> requestWithoutMovement(ClientSession& session, int32_t branch, time_t since);
// Stock on hand ("B_STOCK") and stock at or below the minimum ("B_LACK").
std::optional<ReportTable> requestBranchStock(ClientSession& session, int32_t branch);
std::optional<ReportTable> requestBranchShortage(ClientSession& session, int32_t branch);
// Every movement of one product at one branch ("B_PRODUCT").
std::optional<ReportTable> requestProductMovement(ClientSession& session, int32_t product, int32_t branch,
                                                  time_t from, time_t to);
// Quantities per product and branch over a period ("SO_Q", "PO_Q").
std::optional<ReportTable> requestGoodsOutCrossTable(ClientSession& session, time_t from, time_t to);
std::optional<ReportTable> requestGoodsInCrossTable(ClientSession& session, time_t from, time_t to);
// The total stock of every product ("STOCK"); its stream may inflate to
// maxInflated bytes, and never beyond reportReplyLimit().
std::optional<ReportTable> requestAllStock(ClientSession& session, size_t maxInflated);
// The goods-out documents behind a figure ("SO_PRODUCT"): the branch by name
// and the product by its object id as the report showed them.
std::optional<ReportTable> requestGoodsOutDetail(ClientSession& session, time_t from, time_t to,
                                                 const std::string& branchName, const std::string& productOidText);

}  // namespace varnel
