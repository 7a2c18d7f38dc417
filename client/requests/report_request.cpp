/*
 * Builds each report request as a kind text followed by that report's parameters, sends it through
 * the session under a byte cap, and hands the whole reply to a reader that turns it into a
 * ReportTable. The shared run helper takes the smaller of the report's own bound and the
 * process-wide limit. It passes a server refusal on with its text, and it turns a failed exchange,
 * a BrokenReply or an allocation failure into no answer. Small builders write the common parameter
 * layouts, with every time going through stamp.
 */
#include "client/requests/report_request.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <string_view>

#include "client/requests/report_replies.h"
#include "engine286/datetime.h"
#include "protocol/payload_writer.h"
#include "protocol/report_kinds.h"
#include "protocol/request_codes.h"

namespace varnel {
namespace {

using Read = std::function<ReportTable(const Reply& reply)>;

// Starts at the most a connection takes, so every report keeps its own bound until a test lowers
// this; being atomic, it is read and set without a lock.
std::atomic<size_t> reportLimit{kMostReportReply};

// Every time parameter goes through here, so all reports turn local seconds into wire stamps the
// same way.
int32_t stamp(time_t t) { return dbDateTime::clampToStamp(t); }

// Sends the report request and reads its reply, of at most cap bytes, whole.
// A client without the memory for a report refuses it as it refuses a broken
// one: what the form shows stays.
ReadAnswer<ReportTable> run(ClientSession& session, std::string_view kind, const PayloadWriter& parameters,
                               size_t cap, const Read& read) {
  PayloadWriter payload;
  payload.putText(kind);
  payload.putBytes(parameters.data(), parameters.size());
  // The cap is the smaller of the two. With the limit lowered to 1000, every report, whatever its
  // own bound, accepts at most 1000 bytes.
  std::optional<Reply> reply = session.call(protocol::kReport, payload, std::min(cap, reportReplyLimit()));
  // No reply means the exchange itself failed; there is nothing to check or read.
  if (!reply) return std::nullopt;
  // No report reply begins as a refusal does, compressed or not.
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<ReportTable>::refusedWith(*refusal);
  // The reader parses the whole reply and may throw; each failure it raises here ends the same
  // way, as no answer.
  try {
    return read(*reply);
  } catch (const reports::BrokenReply&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Three ints, in this order: branch, from, to.
PayloadWriter branchAndPeriod(int32_t branch, time_t from, time_t to) {
  PayloadWriter parameters;
  parameters.putInt(branch);
  parameters.putInt(stamp(from));
  parameters.putInt(stamp(to));
  return parameters;
}

// The branch as the only int; callers may append more after it.
PayloadWriter branchOnly(int32_t branch) {
  PayloadWriter parameters;
  parameters.putInt(branch);
  return parameters;
}

// Two ints: from, then to.
PayloadWriter period(time_t from, time_t to) {
  PayloadWriter parameters;
  parameters.putInt(stamp(from));
  parameters.putInt(stamp(to));
  return parameters;
}

}  // namespace

// Read at the moment each report runs, so a change applies from the next request on.
size_t reportReplyLimit() { return reportLimit.load(); }

void setReportReplyLimit(size_t bytes) { reportLimit = bytes; }

// Goods out and goods in share the builder, cap and reader and differ only in the kind sent and
// the ReportKind given to the reader.
ReadAnswer<ReportTable> requestBranchGoodsOut(ClientSession& session, int32_t branch, time_t from, time_t to) {
  return run(session, report_kinds::kBranchGoodsOut, branchAndPeriod(branch, from, to), kGoodsMovementReplyLimit,
             [](const Reply& reply) { return reports::readGoodsMovement(reply, reports::ReportKind::goodsOut); });
}

ReadAnswer<ReportTable> requestBranchGoodsIn(ClientSession& session, int32_t branch, time_t from, time_t to) {
  return run(session, report_kinds::kBranchGoodsIn, branchAndPeriod(branch, from, to), kGoodsMovementReplyLimit,
             [](const Reply& reply) { return reports::readGoodsMovement(reply, reports::ReportKind::goodsIn); });
}

// Branch, then one stamp: the same layout as branchAndPeriod without its end.
ReadAnswer<ReportTable> requestWithoutMovement(ClientSession& session, int32_t branch, time_t since) {
  PayloadWriter parameters = branchOnly(branch);
  parameters.putInt(stamp(since));
  return run(session, report_kinds::kBranchNoMovement, parameters, kWithoutMovementReplyLimit,
             reports::readWithoutMovement);
}

// Stock and shortage share a reader; its flag is false here and true for the shortage report.
ReadAnswer<ReportTable> requestBranchStock(ClientSession& session, int32_t branch) {
  return run(session, report_kinds::kBranchStock, branchOnly(branch), kStockReplyLimit,
             [](const Reply& reply) { return reports::readStockAtBranch(reply, false); });
}

ReadAnswer<ReportTable> requestBranchShortage(ClientSession& session, int32_t branch) {
  return run(session, report_kinds::kBranchShortage, branchOnly(branch), kStockReplyLimit,
             [](const Reply& reply) { return reports::readStockAtBranch(reply, true); });
}

// The product comes before the branch, then the period.
ReadAnswer<ReportTable> requestProductMovement(ClientSession& session, int32_t product, int32_t branch,
                                                  time_t from, time_t to) {
  PayloadWriter parameters;
  parameters.putInt(product);
  parameters.putInt(branch);
  parameters.putInt(stamp(from));
  parameters.putInt(stamp(to));
  return run(session, report_kinds::kProductMovement, parameters, kMovementReplyLimit, reports::readMovement);
}

ReadAnswer<ReportTable> requestGoodsOutCrossTable(ClientSession& session, time_t from, time_t to) {
  return run(session, report_kinds::kGoodsOutCrossTable, period(from, to), kCrossTableReplyLimit,
             [](const Reply& reply) { return reports::readCrossTable(reply, reports::ReportKind::goodsOutTable); });
}

ReadAnswer<ReportTable> requestGoodsInCrossTable(ClientSession& session, time_t from, time_t to) {
  return run(session, report_kinds::kGoodsInCrossTable, period(from, to), kCrossTableReplyLimit,
             [](const Reply& reply) { return reports::readCrossTable(reply, reports::ReportKind::goodsInTable); });
}

ReadAnswer<ReportTable> requestAllStock(ClientSession& session, size_t maxInflated) {
  // Fixed when the request is made and captured by value. With the default maxInflated and the
  // limit lowered to 4096, the stream may inflate to 4096 bytes at most.
  const size_t limit = std::min({maxInflated, kAllStockInflatedLimit, reportReplyLimit()});
  // An empty writer: only the kind is sent.
  return run(session, report_kinds::kAllStock, PayloadWriter(), kAllStockReplyLimit, [limit](const Reply& reply) {
    return reports::readAllStock(
        reports::inflateReply(std::string_view(reply.bytes().data(), reply.size()), limit));
  });
}

ReadAnswer<ReportTable> requestGoodsOutDetail(ClientSession& session, time_t from, time_t to,
                                                 const std::string& branchName, const std::string& productOidText) {
  // Period first, then the branch name and the product's object id as texts.
  PayloadWriter parameters = period(from, to);
  parameters.putText(branchName);
  parameters.putText(productOidText);
  return run(session, report_kinds::kGoodsOutDetail, parameters, kGoodsOutDetailReplyLimit,
             reports::readGoodsOutDetail);
}

}  // namespace varnel
