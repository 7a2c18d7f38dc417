#pragma once
// A product's stock line at a branch, the one rule every handler and report
// uses: the first line of the product's branchInfos that names the branch.
// The server gives every product one line per branch; a stored file that
// holds two for one branch is read the same way everywhere, so the figure a
// list shows is the figure a document checks and changes.
//
// REQUIRES: the exclusive database lock is held.

#include "engine286/tarvo_cursor.h"
#include "records/branch.h"
#include "records/product.h"

namespace varnel {

// The line, fetched into `lines` (so lines.update() stores a change); null
// when the product has none for the branch.
BranchInfo* stockLineAt(const Product& product, dbReference<Branch> branch, tarvoCursor<BranchInfo>& lines);

}  // namespace varnel
