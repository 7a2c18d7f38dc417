/*
 * Calls visit for each field a compiled query loads: each field met while walking its condition
 * tree, then for each ORDER BY key its own field and the fields in its expression, then each
 * FOLLOW BY link's field. A field loaded twice is visited twice.
 */
#include "engine286/query_fields.h"

#include <vector>

#include "engine286/expression.h"
#include "engine286/query.h"

namespace {

// Walks a tree without recursion: a compiled tree may be up to
// dbCompiler::maxTreeDepth high.
void visitTree(const dbExprNode* root, const std::function<void(const dbFieldDescriptor&)>& visit) {
  // The pending stack only fixes the visiting order, which is not the tree's left-to-right order;
  // an empty tree visits nothing.
  std::vector<const dbExprNode*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const dbExprNode* node = pending.back();
    pending.pop_back();
    if (node->field != nullptr) visit(*node->field);
    for (const auto& operand : node->operand) {
      if (operand) pending.push_back(operand.get());
    }
    for (const auto& item : node->items) {
      if (item) pending.push_back(item.get());
    }
  }
}

}  // namespace

void dbForEachFieldRead(const dbQuery& query, const std::function<void(const dbFieldDescriptor& field)>& visit) {
  visitTree(query.tree.get(), visit);
  for (const dbOrderByNode& key : query.orderBy) {
    if (key.field != nullptr) visit(*key.field);
    visitTree(key.expr.get(), visit);
  }
  for (const dbFollowByNode& link : query.followBy) {
    if (link.field != nullptr) visit(*link.field);
  }
}
