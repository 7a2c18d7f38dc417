#pragma once
// The most records of a kind the server keeps where a reply carries them all
// at once, beside the text bounds (text_bounds.h, which includes this):
// - the branch list, and a product's reply with one stock line per branch;
// - the category list;
// - the employee list;
// - the reports by product (one row per product at the most).
// The server refuses a new record of a kind at its bound with -2 and a
// message naming the kind and the bound (server/operations/
// count_bounds_check.h); the client sizes the caps of these replies from the
// same figures (client/requests/reply_limits.h), so with every kind at its
// bound and every text at its bound, each reply still fits.
//
// The figures are far beyond a chain of shops. A file that already holds
// more is left as it is: a bound only refuses what is new.
//
// What grows with the documents (the item lines of one document, the
// movements of a product) is not counted here: a document's lines have their
// limit on the server, and the client takes a report of rows up to its own
// figure (reply_limits.h).
//
// No Qt, no engine.

#include <cstddef>
#include <type_traits>

#include "records/branch.h"
#include "records/employee.h"
#include "records/product.h"

namespace varnel::count_bounds {

inline constexpr size_t kBranches = 1000;
inline constexpr size_t kCategories = 10000;
inline constexpr size_t kEmployees = 10000;
// Ten times the range of a hypermarket.
inline constexpr size_t kProducts = 500000;

// The bound of a kind of record, and what staff call the kind (UTF-8).
struct CountBound {
  const char* label;
  size_t most;
};

// The bound of R; a kind without one does not compile.
template <class R>
constexpr CountBound countBoundOf() {
  if constexpr (std::is_same_v<R, Branch>) {
    return {"倉庫", kBranches};
  } else if constexpr (std::is_same_v<R, ProductCategory>) {
    return {"貨品類別", kCategories};
  } else if constexpr (std::is_same_v<R, Employee>) {
    return {"員工", kEmployees};
  } else {
    static_assert(std::is_same_v<R, Product>, "a kind without a count bound");
    return {"貨品", kProducts};
  }
}

}  // namespace varnel::count_bounds
