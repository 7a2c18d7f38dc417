#pragma once
// The report request (code 10): every report the client runs, sent whole and
// read whole into the table its form shows (report_replies.h).
//   request  t kind, then the kind's parameters (protocol/report_rows.h)
//   reply    rows at once (no status), ended by the kind's end marker; "STOCK"
//            travels compressed; or i -2 and a text when the server refused
//            the report (its database file can no longer be written)
// Each function gives the server's refusal with its text, or none when the
// exchange failed, the reply is broken, or the client has no memory left for
// it: the form says which and keeps what it shows. Times are local seconds, sent as
// the 32-bit stamps of the wire; texts are Big5.
//
// No Qt.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "channel/connection.h"
#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/requests/report_table.h"
#include "client/session/client_session.h"

namespace varnel {

using reports::ReportTable;

// The most each report's reply may hold: its largest report, for the most
// products, branches and movements of the largest chain (reply_limits.h),
// every text at its bound, with its end. A cap never passes what a client
// connection takes at all: the cross tables of the largest chain would be far
// more, so theirs is that.
inline constexpr size_t kMostReportReply = WWWconnection::kMaxReplyLength;
// Per product: t oid text, t barcode, t code, t name, t amount (a sum).
inline constexpr size_t kGoodsMovementReplyLimit =
    reply_limits::kMostProducts *
        (reply_limits::kNumberText + 3 * reply_limits::kLineText + reply_limits::kAmountText) +
    reply_limits::kByte;
// Per product: t category, t name, i date, i quantity.
inline constexpr size_t kWithoutMovementReplyLimit =
    reply_limits::kMostProducts * (2 * reply_limits::kLineText + 2 * reply_limits::kInt) + reply_limits::kByte;
// Per product: t barcode, t code, i quantity, t name.
inline constexpr size_t kStockReplyLimit =
    reply_limits::kMostProducts * (3 * reply_limits::kLineText + reply_limits::kInt) + reply_limits::kByte;
// Per movement: i date, t kind (at the longest "由" + the other branch's
// name + "調貨入"), t number, i quantity; then i 0, i stock now.
inline constexpr size_t kMovementKindText = reply_limits::text(2 + text_bounds::kBranchName + 6);
inline constexpr size_t kMovementReplyLimit =
    reply_limits::kMostReportLines *
        (2 * reply_limits::kInt + kMovementKindText + reply_limits::kDocumentNumberText) +
    2 * reply_limits::kInt;
// Per document: i date, t number, t employee, t amount (a sum); then i 0,
// t count, t total.
inline constexpr size_t kGoodsOutDetailReplyLimit =
    reply_limits::kMostReportLines * (reply_limits::kInt + reply_limits::kDocumentNumberText +
                                      reply_limits::text(text_bounds::kEmployeeName) + reply_limits::kAmountText) +
    reply_limits::kInt + reply_limits::kNumberText + reply_limits::kAmountText;
// i N, then the titles (two, a name per branch, four), a row per product and
// the footer (an id, a name, and N + 3 amounts each), then the end marker.
inline constexpr size_t kCrossTableReplyLimit = std::min(
    reply_limits::kInt + (reply_limits::kMostBranches + 6) * reply_limits::kLineText +
        (reply_limits::kMostProducts + 1) *
            (reply_limits::kNumberText + reply_limits::kLineText +
             (reply_limits::kMostBranches + 4) * reply_limits::kNumberText) +
        reply_limits::kByte,
    kMostReportReply);
// The all-stock report inflated: per product t category, t name, i quantity.
inline constexpr size_t kAllStockInflatedLimit =
    reply_limits::kMostProducts * (2 * reply_limits::kLineText + reply_limits::kInt) + reply_limits::kByte;
// Its stream: zlib's bound on what deflate makes of that many bytes.
inline constexpr size_t kAllStockReplyLimit = kAllStockInflatedLimit + (kAllStockInflatedLimit >> 12) +
                                              (kAllStockInflatedLimit >> 14) + (kAllStockInflatedLimit >> 25) + 13;
static_assert(kGoodsMovementReplyLimit <= kMostReportReply && kWithoutMovementReplyLimit <= kMostReportReply &&
              kStockReplyLimit <= kMostReportReply && kMovementReplyLimit <= kMostReportReply &&
              kGoodsOutDetailReplyLimit <= kMostReportReply && kAllStockReplyLimit <= kMostReportReply);

// Tests lower every report's cap to at most this (kMostReportReply restores
// them); it holds for the next report.
size_t reportReplyLimit();
void setReportReplyLimit(size_t bytes);

// One branch over a period: goods out ("B_SO") and goods in ("B_PO") per product.
ReadAnswer<ReportTable> requestBranchGoodsOut(ClientSession& session, int32_t branch, time_t from, time_t to);
ReadAnswer<ReportTable> requestBranchGoodsIn(ClientSession& session, int32_t branch, time_t from, time_t to);
// Products in stock at the branch without movement since the date ("B_NOACTION").
ReadAnswer<ReportTable> requestWithoutMovement(ClientSession& session, int32_t branch, time_t since);
// Stock on hand ("B_STOCK") and stock at or below the minimum ("B_LACK").
ReadAnswer<ReportTable> requestBranchStock(ClientSession& session, int32_t branch);
ReadAnswer<ReportTable> requestBranchShortage(ClientSession& session, int32_t branch);
// Every movement of one product at one branch ("B_PRODUCT").
ReadAnswer<ReportTable> requestProductMovement(ClientSession& session, int32_t product, int32_t branch,
                                                  time_t from, time_t to);
// Quantities per product and branch over a period ("SO_Q", "PO_Q").
ReadAnswer<ReportTable> requestGoodsOutCrossTable(ClientSession& session, time_t from, time_t to);
ReadAnswer<ReportTable> requestGoodsInCrossTable(ClientSession& session, time_t from, time_t to);
// The total stock of every product ("STOCK"); its stream may inflate to
// maxInflated bytes, and never beyond kAllStockInflatedLimit.
ReadAnswer<ReportTable> requestAllStock(ClientSession& session, size_t maxInflated = kAllStockInflatedLimit);
// The goods-out documents behind a figure ("SO_PRODUCT"): the branch by name
// and the product by its object id as the report showed them.
ReadAnswer<ReportTable> requestGoodsOutDetail(ClientSession& session, time_t from, time_t to,
                                                 const std::string& branchName, const std::string& productOidText);

}  // namespace varnel
