#pragma once
// A product's stock line at a branch, the one rule every handler and report
// uses: the first line of the product's branchInfos that names the branch.
// The server gives every product at most one line per branch: a product is
// refused when its lines name a branch twice or one that does not exist. A
// stored file from before that rule may hold two for one branch; it is read
// the same way everywhere, so the figure a list shows is the figure a
// document checks and changes.
//
// REQUIRES: a database lock is held (the exclusive one to change a line).

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine286/tarvo_cursor.h"
#include "records/branch.h"
#include "records/product.h"

namespace varnel {

// The refusal of a product whose stock lines break the rule.
inline constexpr const char* kStockLineBranchesText = "貨品的分店庫存重複或找不到分店.";

// Each line of a new product names a stored branch, and no branch is named
// twice.
bool eachBranchOnceAndStored(const std::vector<BranchInfo>& lines);

// The lines an update of `stored` sends, one per stored line in order: each
// names what its stored line names (a line that is gone was sent with no
// branch), or else a stored branch that no other line names. The stored
// branches are kept either way; so an older product whose lines break the
// rule can still be saved as it was read.
bool sentLinesKeepTheRule(const Product& stored, const std::vector<BranchInfo>& sent);

// The line, fetched into `lines` (so lines.update() stores a change); null
// when the product has none for the branch.
BranchInfo* stockLineAt(const Product& product, dbReference<Branch> branch, tarvoCursor<BranchInfo>& lines);

// stockLineAt for the items of one document: each product's lines are walked
// once, however many items name it, so a document's cost does not grow with
// the length of its products' stock lists.
// REQUIRES: no line is added to or removed from a product meanwhile (a
// document only changes the lines' quantities).
class StockLineIndex {
 public:
  BranchInfo* lineAt(dbReference<Product> ref, const Product& product, dbReference<Branch> branch,
                     tarvoCursor<BranchInfo>& lines);

 private:
  static uint64_t key(oid_t product, oid_t branch) { return (uint64_t(product) << 32) | branch; }

  std::unordered_set<oid_t> walked;           // products whose lines are in firstLine
  std::unordered_map<uint64_t, oid_t> firstLine;  // (product, branch): the product's first line there
};

}  // namespace varnel
