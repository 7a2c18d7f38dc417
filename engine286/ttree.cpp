/*
 * Keeps an ordered index of record ids in a balanced binary tree stored in the object space, where
 * each node holds a sorted array of up to maxItems record ids plus left and right child links and
 * a balance of -1, 0 or 1. Keys are never stored; each comparison reads the key from the record
 * through TreeWalk. The dbTreeIndex functions read the root id from a header object, build a
 * short-lived TreeWalk for the key field, and write the root back only when a rotation replaced
 * it. Insert and remove keep the height balance by rotations. Range search and walks stop as soon
 * as a callback or the upper bound returns false.
 */
#include "engine286/ttree.h"

#include <cstring>

#include "engine286/exception.h"

namespace {

constexpr int maxItems = int(dbTreeNodeItems);  // 125
// A node with this many items or fewer takes an item from a subtree when one
// of its own is removed, so inner nodes stay nearly full.
constexpr int minItems = maxItems - 2;

// The tree operations for one field; keys are read from the records.
class TreeWalk {
 public:
  // Holds the object space and the key field's type, size, comparator and offset; built for one
  // call and then dropped.
  TreeWalk(dbObjectSpace& space, int type, int size, dbTreeIndex::Comparator comparator, int offset)
      : space(space), type(type), size(size), comparator(comparator), offset(offset) {}

  // Nodes are read through getObject and must be fetched with write (putObject) before any change;
  // after nested calls the code re-reads nodes instead of reusing earlier pointers.
  const dbTreeNode* node(oid_t oid) { return reinterpret_cast<const dbTreeNode*>(space.getObject(oid)); }
  dbTreeNode* write(oid_t oid) { return reinterpret_cast<dbTreeNode*>(space.putObject(oid)); }

  // Fetches the record's stored row and pulls out the key at offset, so every comparison costs a
  // record read.
  dbKey keyOf(oid_t record) {
    size_t recordSize = 0;
    const char* row = space.getRecord(record, &recordSize);
    return dbReadStoredKey(row, recordSize, type, size, offset);
  }
  int compare(const dbKey& key, oid_t record) { return dbCompareKeys(key, keyOf(record), type, comparator); }
  int compare(oid_t record, const dbKey& key) { return dbCompareKeys(keyOf(record), key, type, comparator); }

  oid_t newLeaf(oid_t record) {
    oid_t oid = space.newObject(dbTreeNodeObject);
    dbTreeNode* n = write(oid);
    // Zeroing sets left, right and balance to 0, where a 0 link means no child.
    std::memset(n, 0, sizeof *n);
    n->nItems = 1;
    n->item[0] = record;
    return oid;
  }

  // Inserts into the subtree rooted at `root` (which a rotation may replace);
  // returns whether the subtree grew in height.
  bool insert(oid_t& root, oid_t record, const dbKey& key) {
    const dbTreeNode* n = node(root);
    int count = n->nItems;
    // A key at or below the node's first item belongs on the left side; an equal key may stay in
    // this node.
    int d = compare(key, n->item[0]);
    if (d <= 0) {
      // Goes to the front of this node only when there is room and either no left subtree or a key
      // equal to the first item; otherwise it descends left, starting a new leaf if needed.
      if ((n->left == 0 || d == 0) && count < maxItems) {
        dbTreeNode* w = write(root);
        std::memmove(&w->item[1], &w->item[0], size_t(count) * sizeof(oid_t));
        w->item[0] = record;
        w->nItems += 1;
        return false;
      }
      if (n->left == 0) {
        oid_t leaf = newLeaf(record);
        write(root)->left = leaf;
      } else {
        oid_t child = n->left;
        bool grew = insert(child, record, key);
        // A rotation below may have replaced the child, so the link is rewritten, but only when it
        // changed.
        if (child != node(root)->left) write(root)->left = child;
        if (!grew) return false;
      }
      return leftGrew(root);
    }
    int e = compare(key, n->item[count - 1]);
    if (e >= 0) {
      if ((n->right == 0 || e == 0) && count < maxItems) {
        dbTreeNode* w = write(root);
        w->item[count] = record;
        w->nItems += 1;
        return false;
      }
      if (n->right == 0) {
        oid_t leaf = newLeaf(record);
        write(root)->right = leaf;
      } else {
        oid_t child = n->right;
        bool grew = insert(child, record, key);
        if (child != node(root)->right) write(root)->right = child;
        if (!grew) return false;
      }
      return rightGrew(root);
    }
    // Strictly inside this node's range.
    int l = 1, r = count - 1;
    while (l < r) {
      int m = (l + r) / 2;
      int c = compare(key, n->item[m]);
      if (c <= 0) {
        r = m;
        if (c == 0) break;
      } else {
        l = m + 1;
      }
    }
    dbTreeNode* w = write(root);
    if (count < maxItems) {
      std::memmove(&w->item[r + 1], &w->item[r], size_t(count - r) * sizeof(oid_t));
      w->item[r] = record;
      w->nItems += 1;
      return false;
    }
    // The node is full, so an end item is pushed out to make room. When the node leans left the
    // greatest item leaves, otherwise the least, and the new record fills the gap while the count
    // stays at maxItems.
    oid_t pushedDown;
    if (w->balance < 0) {
      pushedDown = w->item[maxItems - 1];
      std::memmove(&w->item[r + 1], &w->item[r], size_t(maxItems - 1 - r) * sizeof(oid_t));
      w->item[r] = record;
    } else {
      pushedDown = w->item[0];
      std::memmove(&w->item[0], &w->item[1], size_t(r - 1) * sizeof(oid_t));
      w->item[r - 1] = record;
    }
    // The node is still full and the pushed item lies at or beyond one end, so this call sends it
    // into the right or left subtree.
    return insert(root, pushedDown, keyOf(pushedDown));
  }

  // Balance -1 means the left side is one level taller. This returns true only when a balanced
  // node became left-heavy; a node already left-heavy is fixed by a single rotation (left child
  // leaning left) or a double one, which restores the old height.
  bool leftGrew(oid_t& root) {
    dbTreeNode* w = write(root);
    if (w->balance > 0) {
      w->balance = 0;
      return false;
    }
    if (w->balance == 0) {
      w->balance = -1;
      return true;
    }
    oid_t leftOid = w->left;
    dbTreeNode* left = write(leftOid);
    if (left->balance < 0) {
      w->left = left->right;
      left->right = root;
      w->balance = 0;
      left->balance = 0;
      root = leftOid;
    } else {
      oid_t midOid = left->right;
      dbTreeNode* mid = write(midOid);
      left->right = mid->left;
      mid->left = leftOid;
      w->left = mid->right;
      mid->right = root;
      // After a double rotation, mid's old balance decides which of its two new children is left
      // one level short.
      w->balance = mid->balance < 0 ? 1 : 0;
      left->balance = mid->balance > 0 ? -1 : 0;
      mid->balance = 0;
      root = midOid;
    }
    return false;
  }

  // Mirror of leftGrew for growth on the right.
  bool rightGrew(oid_t& root) {
    dbTreeNode* w = write(root);
    if (w->balance < 0) {
      w->balance = 0;
      return false;
    }
    if (w->balance == 0) {
      w->balance = 1;
      return true;
    }
    oid_t rightOid = w->right;
    dbTreeNode* right = write(rightOid);
    if (right->balance > 0) {
      w->right = right->left;
      right->left = root;
      w->balance = 0;
      right->balance = 0;
      root = rightOid;
    } else {
      oid_t midOid = right->left;
      dbTreeNode* mid = write(midOid);
      right->left = mid->right;
      mid->right = rightOid;
      w->right = mid->left;
      mid->left = root;
      w->balance = mid->balance > 0 ? -1 : 0;
      right->balance = mid->balance < 0 ? 1 : 0;
      mid->balance = 0;
      root = midOid;
    }
    return false;
  }

  // After the left subtree lost a level: 1 when this subtree did too.
  int leftShrank(oid_t& root) {
    dbTreeNode* w = write(root);
    if (w->balance < 0) {
      w->balance = 0;
      return 1;
    }
    if (w->balance == 0) {
      w->balance = 1;
      return 0;
    }
    oid_t rightOid = w->right;
    dbTreeNode* right = write(rightOid);
    if (right->balance < 0) {
      oid_t midOid = right->left;
      dbTreeNode* mid = write(midOid);
      right->left = mid->right;
      mid->right = rightOid;
      w->right = mid->left;
      mid->left = root;
      w->balance = mid->balance > 0 ? -1 : 0;
      right->balance = mid->balance < 0 ? 1 : 0;
      mid->balance = 0;
      root = midOid;
      return 1;
    }
    w->right = right->left;
    right->left = root;
    root = rightOid;
    if (right->balance == 0) {
      w->balance = 1;
      right->balance = -1;
      return 0;
    }
    w->balance = 0;
    right->balance = 0;
    return 1;
  }

  // Mirror of leftShrank for a loss on the right.
  int rightShrank(oid_t& root) {
    dbTreeNode* w = write(root);
    if (w->balance > 0) {
      w->balance = 0;
      return 1;
    }
    if (w->balance == 0) {
      w->balance = -1;
      return 0;
    }
    oid_t leftOid = w->left;
    dbTreeNode* left = write(leftOid);
    if (left->balance > 0) {
      oid_t midOid = left->right;
      dbTreeNode* mid = write(midOid);
      left->right = mid->left;
      mid->left = leftOid;
      w->left = mid->right;
      mid->right = root;
      w->balance = mid->balance < 0 ? 1 : 0;
      left->balance = mid->balance > 0 ? -1 : 0;
      mid->balance = 0;
      root = midOid;
      return 1;
    }
    w->left = left->right;
    left->right = root;
    root = leftOid;
    if (left->balance == 0) {
      w->balance = -1;
      left->balance = 1;
      return 0;
    }
    w->balance = 0;
    left->balance = 0;
    return 1;
  }

  // Removes record from the subtree at root: -1 not there, 0 removed, 1
  // removed and the subtree lost a level.
  int remove(oid_t& root, oid_t record, const dbKey& key) {
    const dbTreeNode* n = node(root);
    int count = n->nItems;
    int d = compare(key, n->item[0]);
    // Equal keys may sit in the left subtree as well as here, so the left is searched first
    // whenever key is at or below the first item.
    if (d <= 0 && n->left != 0) {
      oid_t child = n->left;
      int h = remove(child, record, key);
      if (child != node(root)->left) write(root)->left = child;
      if (h == 1) return leftShrank(root);
      if (h == 0) return 0;
      if (d != 0) return -1;  // smaller than everything here and not on the left
      // The recursive call may have rewritten this node, so it is fetched again.
      n = node(root);
    }
    if (compare(key, n->item[count - 1]) <= 0) {
      // Items with equal keys can sit side by side, so the match is by record id, not by key.
      for (int i = 0; i < count; ++i) {
        if (n->item[i] != record) continue;
        // A one-item node with at most one child is released and replaced by that child, and the
        // height drops; with two children it borrows below instead.
        if (count == 1) {
          if (n->right == 0) {
            oid_t left = n->left;
            space.releaseObject(root);
            root = left;
            return 1;
          }
          if (n->left == 0) {
            oid_t right = n->right;
            space.releaseObject(root);
            root = right;
            return 1;
          }
        }
        // A node at or below minItems refills the freed slot from a subtree instead of shrinking,
        // from the left when that side is not shorter.
        if (count <= minItems) {
          if (n->left != 0 && n->balance <= 0) {
            // Borrow the greatest item of the left subtree.
            oid_t p = n->left;
            while (node(p)->right != 0) p = node(p)->right;
            const dbTreeNode* donor = node(p);
            oid_t borrowed = donor->item[donor->nItems - 1];
            dbTreeNode* w = write(root);
            // Shifting items 0..i-1 right by one overwrites slot i, e.g. a,b,x with i=2 becomes
            // borrowed,a,b.
            std::memmove(&w->item[1], &w->item[0], size_t(i) * sizeof(oid_t));
            w->item[0] = borrowed;
            oid_t child = w->left;
            // The borrowed item is known to be in the left subtree, so its removal must succeed.
            int h = remove(child, borrowed, keyOf(borrowed));
            dbCheck(h >= 0);
            if (child != node(root)->left) write(root)->left = child;
            return h == 1 ? leftShrank(root) : 0;
          }
          if (n->right != 0) {
            // Borrow the least item of the right subtree.
            oid_t p = n->right;
            while (node(p)->left != 0) p = node(p)->left;
            oid_t borrowed = node(p)->item[0];
            dbTreeNode* w = write(root);
            // Closes the gap at i and appends the right subtree's least item at the end, keeping
            // the count.
            std::memmove(&w->item[i], &w->item[i + 1], size_t(count - i - 1) * sizeof(oid_t));
            w->item[count - 1] = borrowed;
            oid_t child = w->right;
            int h = remove(child, borrowed, keyOf(borrowed));
            dbCheck(h >= 0);
            if (child != node(root)->right) write(root)->right = child;
            return h == 1 ? rightShrank(root) : 0;
          }
        }
        // A plain removal: later items shift down one slot.
        dbTreeNode* w = write(root);
        std::memmove(&w->item[i], &w->item[i + 1], size_t(count - i - 1) * sizeof(oid_t));
        w->nItems -= 1;
        return 0;
      }
    }
    if (n->right == 0) return -1;
    oid_t child = n->right;
    int h = remove(child, record, key);
    if (child != node(root)->right) write(root)->right = child;
    // A -1 from the right subtree is passed up unchanged.
    return h == 1 ? rightShrank(root) : h;
  }

  // Takes one item of a range search: false stops the whole search.
  bool take(oid_t record, dbSearchContext& ctx) {
    if (ctx.lastKey != nullptr) {
      dbKey last = dbSearchKey(ctx.lastKey, type, size);
      // With lastKeyInclusion 1 a record above the last key ends the search; with 0 a record equal
      // to it ends it too.
      if (compare(record, last) >= ctx.lastKeyInclusion) return false;
    }
    // A record failing the condition is skipped without stopping the search.
    if (ctx.condition && !ctx.condition(record)) return true;
    return ctx.accept(record);
  }

  bool find(oid_t oid, dbSearchContext& ctx) {
    const dbTreeNode* n = node(oid);
    ctx.probes += 1;
    int count = n->nItems;
    if (ctx.firstKey != nullptr) {
      dbKey first = dbSearchKey(ctx.firstKey, type, size);
      // compare >= firstKeyInclusion marks an item below the range. If the first item is below,
      // the whole left subtree is too and is skipped.
      if (compare(first, n->item[0]) >= ctx.firstKeyInclusion) {
        if (compare(first, n->item[count - 1]) < ctx.firstKeyInclusion) {
          // Binary search for the first in-range item, e.g. keys 10,20,30, first 20, inclusion 1:
          // m=1 gives r=1, m=0 gives l=1, so taking starts at 20.
          int l = 0, r = count;
          while (l < r) {
            int m = (l + r) / 2;
            if (compare(first, n->item[m]) >= ctx.firstKeyInclusion) l = m + 1; else r = m;
          }
          for (int i = r; i < count; ++i) {
            if (!take(node(oid)->item[i], ctx)) return false;
          }
        }
        oid_t right = node(oid)->right;
        return right == 0 || find(right, ctx);
      }
    }
    // The first item is in range, so the left subtree, this node and the right subtree are all
    // visited in order.
    if (n->left != 0 && !find(n->left, ctx)) return false;
    for (int i = 0; i < count; ++i) {
      if (!take(node(oid)->item[i], ctx)) return false;
    }
    oid_t right = node(oid)->right;
    return right == 0 || find(right, ctx);
  }

  // In-order visit without key bounds; descending reverses both the child order and the item
  // order.
  bool walk(oid_t oid, dbSearchContext& ctx, bool ascending) {
    const dbTreeNode* n = node(oid);
    oid_t before = ascending ? n->left : n->right;
    oid_t after = ascending ? n->right : n->left;
    if (before != 0 && !walk(before, ctx, ascending)) return false;
    int count = node(oid)->nItems;
    for (int k = 0; k < count; ++k) {
      oid_t record = node(oid)->item[ascending ? k : count - 1 - k];
      if (ctx.condition && !ctx.condition(record)) continue;
      if (!ctx.accept(record)) return false;
    }
    return after == 0 || walk(after, ctx, ascending);
  }

  void freeSubtree(oid_t oid) {
    const dbTreeNode* n = node(oid);
    // Child links are read before the node is released.
    oid_t left = n->left, right = n->right;
    space.releaseObject(oid);
    if (left != 0) freeSubtree(left);
    if (right != 0) freeSubtree(right);
  }

  dbObjectSpace& space;
  int type;
  int size;
  dbTreeIndex::Comparator comparator;
  int offset;
};

// The header holds the root node id, 0 for an empty tree.
oid_t rootOf(dbObjectSpace& space, oid_t header) {
  return reinterpret_cast<const dbTreeHeader*>(space.getObject(header))->root;
}

void setRoot(dbObjectSpace& space, oid_t header, oid_t root) {
  reinterpret_cast<dbTreeHeader*>(space.putObject(header))->root = root;
}

}  // namespace

oid_t dbTreeIndex::create(dbObjectSpace& space) {
  oid_t header = space.newObject(dbTreeHeaderObject);
  setRoot(space, header, 0);
  return header;
}

// An empty tree gets a single-item leaf; otherwise a rotation at the top may change the root,
// which is then stored in the header.
void dbTreeIndex::insert(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, Comparator comparator,
                         int offset) {
  TreeWalk tree(space, type, size, comparator, offset);
  oid_t root = rootOf(space, header);
  if (root == 0) {
    setRoot(space, header, tree.newLeaf(record));
    return;
  }
  oid_t newRoot = root;
  tree.insert(newRoot, record, tree.keyOf(record));
  if (newRoot != root) setRoot(space, header, newRoot);
}

void dbTreeIndex::remove(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, Comparator comparator,
                         int offset) {
  TreeWalk tree(space, type, size, comparator, offset);
  oid_t root = rootOf(space, header);
  // The tree must be nonempty and must hold the record, both checked with dbCheck.
  dbCheck(root != 0);
  oid_t newRoot = root;
  int h = tree.remove(newRoot, record, tree.keyOf(record));
  dbCheck(h >= 0);
  if (newRoot != root) setRoot(space, header, newRoot);
}

bool dbTreeIndex::find(dbObjectSpace& space, oid_t header, dbSearchContext& ctx) {
  oid_t root = rootOf(space, header);
  if (root == 0) return true;
  TreeWalk tree(space, ctx.type, ctx.sizeofType, ctx.comparator, ctx.offs);
  return tree.find(root, ctx);
}

bool dbTreeIndex::walkAscending(dbObjectSpace& space, oid_t header, dbSearchContext& ctx) {
  oid_t root = rootOf(space, header);
  if (root == 0) return true;
  TreeWalk tree(space, ctx.type, ctx.sizeofType, ctx.comparator, ctx.offs);
  return tree.walk(root, ctx, true);
}

bool dbTreeIndex::walkDescending(dbObjectSpace& space, oid_t header, dbSearchContext& ctx) {
  oid_t root = rootOf(space, header);
  if (root == 0) return true;
  TreeWalk tree(space, ctx.type, ctx.sizeofType, ctx.comparator, ctx.offs);
  return tree.walk(root, ctx, false);
}

void dbTreeIndex::clear(dbObjectSpace& space, oid_t header) {
  oid_t root = rootOf(space, header);
  if (root == 0) return;
  // Freeing nodes reads no keys, so the key description is left zero.
  TreeWalk tree(space, 0, 0, nullptr, 0);
  tree.freeSubtree(root);
  setRoot(space, header, 0);
}

// Frees every node and then the header itself, so the header id must not be used afterwards.
void dbTreeIndex::drop(dbObjectSpace& space, oid_t header) {
  clear(space, header);
  space.releaseObject(header);
}
