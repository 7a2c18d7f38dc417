#pragma once
// The list request (code 9): the rows of a list form, whole or one page.
//   request  t kind, then the kind's parameters ("Branch" and
//            "ProductCategory": none; "Product": i branch selector,
//            t condition, i start; documents: i from, i to, t condition,
//            i start; item lines: i document oid; ...)
//   reply    i count, then rows in the kind's layout; most kinds end with
//            t "" ("Branch" and "ProductCategory" have no end marker)
//
// The branch and category lists, which several forms keep copies of, are read
// here whole; other kinds are read by their forms from the reply.
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"

namespace varnel {

// The most the branch and the category lists hold: the count and every row
// (i oid, t id, t name) of the largest chain.
inline constexpr size_t kBranchRowLimit =
    reply_limits::kInt + reply_limits::text(text_bounds::kBranchId) + reply_limits::text(text_bounds::kBranchName);
inline constexpr size_t kCategoryRowLimit = reply_limits::kInt + reply_limits::text(text_bounds::kCategoryId) +
                                            reply_limits::text(text_bounds::kCategoryName);
inline constexpr size_t kBranchListLimit = reply_limits::kInt + reply_limits::kMostBranches * kBranchRowLimit;
inline constexpr size_t kCategoryListLimit = reply_limits::kInt + reply_limits::kMostCategories * kCategoryRowLimit;

// Sends the list request with the kind's parameters; the reply as it came (at
// most maxReply bytes), or none when it did not come.
std::optional<Reply> requestList(ClientSession& session, std::string_view kind, size_t maxReply,
                                 const PayloadWriter& parameters = PayloadWriter());

// A row of the branch or category list: i oid, t id, t name.
struct ListEntry {
  int32_t oid = 0;
  std::string id;    // Big5
  std::string name;  // Big5
};

// Every branch in table order / every category ordered by its code. Refused
// with the server's reason, or none when no reply came or it does not read (a
// negative count, or one the bytes cannot hold): the caller then keeps what
// it had.
ReadAnswer<std::vector<ListEntry>> listBranches(ClientSession& session);
ReadAnswer<std::vector<ListEntry>> listCategories(ClientSession& session);

}  // namespace varnel
