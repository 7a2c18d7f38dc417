/*
 * Branches are matched by object id, and the first line naming a branch wins: the search stops at
 * it, and the index's emplace never replaces a key already there.
 */
#include "server/operations/stock_lines.h"

#include "engine286/exception.h"
#include "server/operations/record_lookup.h"

namespace varnel {

bool eachBranchOnceAndStored(const std::vector<BranchInfo>& lines) {
  std::unordered_set<oid_t> named;
  for (const BranchInfo& line : lines) {
    // A repeated branch fails before it is looked up.
    if (!named.insert(line.branch.getOid()).second || !isRecord(line.branch)) return false;
  }
  return true;
}

bool sentLinesKeepTheRule(const Product& stored, const std::vector<BranchInfo>& sent) {
  dbCheck(size_t(stored.branchInfos.length()) == sent.size());
  std::unordered_map<oid_t, int> named;  // how many lines name each branch
  // Counted over every sent line, so a changed line fails when any other line, changed or not,
  // names its branch too.
  for (const BranchInfo& line : sent) named[line.branch.getOid()]++;
  tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
  for (size_t i = 0; i < sent.size(); i++) {
    const BranchInfo* line = lines.at(stored.branchInfos[int32_t(i)]);
    dbReference<Branch> asStored = line != nullptr ? line->branch : dbReference<Branch>();
    // A gone stored line compares against a null reference.
    if (sent[i].branch == asStored) continue;
    if (named[sent[i].branch.getOid()] > 1 || !isRecord(sent[i].branch)) return false;
  }
  return true;
}

BranchInfo* stockLineAt(const Product& product, dbReference<Branch> branch, tarvoCursor<BranchInfo>& lines) {
  for (int32_t i = 0; i < product.branchInfos.length(); i++) {
    BranchInfo* line = lines.at(product.branchInfos[i]);
    if (line != nullptr && line->branch == branch) return line;
  }
  return nullptr;
}

BranchInfo* StockLineIndex::lineAt(dbReference<Product> ref, const Product& product, dbReference<Branch> branch,
                                   tarvoCursor<BranchInfo>& lines) {
  // Only the first call for a product walks its lines; later calls only look up the map.
  if (walked.insert(ref.getOid()).second) {
    for (int32_t i = 0; i < product.branchInfos.length(); i++) {
      if (BranchInfo* line = lines.at(product.branchInfos[i])) {
        // Product oid in the high 32 bits, branch oid in the low: product 5, branch 2 gives
        // 0x500000002.
        firstLine.emplace(key(ref.getOid(), line->branch.getOid()), product.branchInfos[i].getOid());
      }
    }
  }
  auto found = firstLine.find(key(ref.getOid(), branch.getOid()));
  return found != firstLine.end() ? lines.at(dbReference<BranchInfo>(found->second)) : nullptr;
}

}  // namespace varnel
