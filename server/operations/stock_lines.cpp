#include "server/operations/stock_lines.h"

namespace varnel {

BranchInfo* stockLineAt(const Product& product, dbReference<Branch> branch, tarvoCursor<BranchInfo>& lines) {
  for (int32_t i = 0; i < product.branchInfos.length(); i++) {
    BranchInfo* line = lines.at(product.branchInfos[i]);
    if (line != nullptr && line->branch == branch) return line;
  }
  return nullptr;
}

}  // namespace varnel
