/*
 * Sends list requests and reads the branch and category lists, whose rows share the MasterRow
 * layout. Other kinds take the raw reply from requestList and read it themselves.
 */
#include "client/requests/list_request.h"

#include "protocol/list_rows.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"

namespace varnel {
namespace {

// The shared reader for the branch and category lists. A refusal is passed on with its reason, and
// each row is copied into a ListEntry.
ReadAnswer<std::vector<ListEntry>> listEntries(ClientSession& session, std::string_view kind, size_t maxReply) {
  std::optional<Reply> reply = requestList(session, kind, maxReply);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) {
    return ReadAnswer<std::vector<ListEntry>>::refusedWith(*refusal);
  }
  try {
    PayloadReader in = reply->reader();
    // These kinds send no end marker, so nothing is read after the counted rows. A negative count,
    // or one the bytes cannot hold, fails the read into none.
    const int32_t count = in.getCount(kMasterRowWireSize);
    std::vector<ListEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      MasterRow row;
      readRow(row, in);
      entries.push_back({row.oid, row.id, row.name});
    }
    return entries;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Reply> requestList(ClientSession& session, std::string_view kind, size_t maxReply,
                                 const PayloadWriter& parameters) {
  PayloadWriter payload;
  payload.putText(kind);
  if (!parameters.empty()) payload.putBytes(parameters.data(), parameters.size());
  return session.call(protocol::kList, payload, maxReply);
}

ReadAnswer<std::vector<ListEntry>> listBranches(ClientSession& session) {
  return listEntries(session, kinds::kBranch, kBranchListLimit);
}

ReadAnswer<std::vector<ListEntry>> listCategories(ClientSession& session) {
  return listEntries(session, kinds::kProductCategory, kCategoryListLimit);
}

}  // namespace varnel
