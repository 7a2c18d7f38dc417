#pragma once
// The object ids of all products in the order the product list shows them
// without a filter ("order by name"), kept in memory between requests so
// that a page does not sort the whole table. The stored schema has no index
// on the name, and gets none.
//
// The first use builds the order by the engine's own sort of the table, so a
// server started on a file lists exactly as it always did. From then on the
// order is kept in place: each stored insert, rename or delete of a product
// moves its one id (changed()), at the cost of a binary search by name and a
// move within one chunk of ids, never a sort of the table. A request that
// stores nothing does not touch it.
//
// Ties: the engine's sort leaves products of one name in an order that
// depends on its run over the whole table. The first build keeps that order;
// afterwards the products of one name keep their order among themselves, and
// a product inserted or renamed into a name goes after every product of that
// name. So the order is always a correct sort by name (bytes, as strcmp),
// and when no two products share a name it is exactly a fresh sort.
//
// Rollbacks: the changes noted since the last commit are checked against the
// stored records at every use; one that a rollback undid (a request undone
// after it stored, or a batch the file could not take) is moved back to
// where the stored record says. A table whose product count disagrees with
// the order, or another file opened, makes the next use sort again whole.
//
// REQUIRES: every stored insert, rename or delete of a product calls
// changed() under the same exclusive lock, after the store. Every call holds
// a database lock: the shared one is enough to read the order, so that lists
// run beside each other and beside reports. The object lives no longer than
// its database. Thread-safe: one mutex.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine286/file_layout.h"

class dbDatabase;

namespace varnel {

class ProductNameOrder {
 public:
  // chunkSize: ids a chunk holds when built (tests use small ones).
  explicit ProductNameOrder(dbDatabase& db, size_t chunkSize = kChunk) : db(db), chunkSize(chunkSize) {}
  ProductNameOrder(const ProductNameOrder&) = delete;
  ProductNameOrder& operator=(const ProductNameOrder&) = delete;

  // The product `id` was stored: inserted (before: none), renamed (before:
  // the name it had) or deleted. Its stored record says what it is now.
  // REQUIRES: the exclusive lock, under which the change was stored.
  void changed(oid_t id, const std::optional<std::string>& before);

  struct Page {
    int32_t total = 0;        // products in the table
    std::vector<oid_t> ids;   // the page, in list order
  };
  // At most `count` ids from the 0-based `start`.
  Page page(int64_t start, int count);

  // What a filtered list needs before its select, taken together.
  struct ForFilter {
    bool namesUnique = false;  // no two products have the same name
    // Every product's id, ascending, which is about the order the records lie
    // in the file: the filter tries them in this order.
    std::shared_ptr<const std::vector<oid_t>> storedOrder;
    // The database's freed-ids mark while every id of storedOrder is known
    // to be a product (the select then need not check them), else the
    // cursor's unknownRows.
    uint64_t rowsAsOf = 0;
  };
  ForFilter forFilter();
  // Of the ids whose `selected` bit is set, in list order: `skip` left out,
  // then at most `count`. REQUIRES: the lock held since forFilter().
  std::vector<oid_t> selectedPage(const std::vector<bool>& selected, int64_t skip, int count);

  // Of the ids given, those that name products, in the order the engine's
  // sort of the whole table by name gives them, ties included: a report's
  // "order by name" when two of its products share a name. The kept order is
  // exactly that sort until a stored change first moves an id in it (the
  // sort's input is the table's rows in stored order and their names, which
  // only an insert, a delete or a rename changes); after one, the table is
  // sorted whole here once more, which then serves every such use, and the
  // list, until the next change. Costs a walk over the kept ids otherwise.
  std::vector<oid_t> inWholeSortOrder(const std::vector<oid_t>& ids);

  // For tests and benchmarks: every id in list order, and the whole sorts
  // made so far.
  std::vector<oid_t> all();
  uint64_t rebuildCount() const { return rebuilds.load(); }

 private:
  // The ids in list order, in chunks of at most 2 * chunkSize, none empty:
  // finding a rank walks the chunk sizes, moving an id moves one chunk.
  static constexpr size_t kChunk = 1024;
  struct Place {
    size_t chunk = 0, offset = 0;
  };

  // A noted change not yet known to be committed.
  struct Noted {
    std::optional<std::string> placedAs;  // the name the order placed it by; none: not in the order
    uint64_t commitsThen = 0;             // the database's commit count when it was placed
  };

  // REQUIRES for the rest: mutex held, and a database lock.
  void bringUpToDate();
  void rebuild();
  // Checks every noted change against the stored record and moves what a
  // rollback undid; forgets those a commit has made durable since.
  void settleNoted();
  // Moves the id from where the order placed it to where `now` says.
  void move(oid_t id, const std::optional<std::string>& from, const std::optional<std::string>& now);
  // The name the order placed the id by: a noted one's, else its stored name.
  std::string placedName(oid_t id);
  std::optional<std::string> storedName(oid_t id);
  // The first rank whose name is not below `name` (lower), or above it.
  size_t bound(const std::string& name, bool upper);
  Place placeOf(size_t rank) const;
  size_t rankOf(Place place) const;
  void insertAt(size_t rank, oid_t id);
  void eraseAt(size_t rank);
  oid_t at(size_t rank) const;
  void setMember(oid_t id, bool member);
  int32_t productCount();

  dbDatabase& db;  // borrowed
  const size_t chunkSize;
  std::mutex mutex;
  bool built = false;      // false: the next use sorts the table
  uint64_t builtOpen = 0;  // the database's open it was built in
  std::vector<std::vector<oid_t>> chunks;
  size_t total = 0;        // ids in all chunks
  size_t tiedPairs = 0;    // neighbours in the order with the same name
  bool asWholeSort = false;  // no id moved since the last whole sort
  std::unordered_map<oid_t, Noted> noted;  // changes since the last commit
  std::vector<uint64_t> members;           // bit per id: in the order
  std::shared_ptr<const std::vector<oid_t>> stored;  // ascending ids, when current; else null
  uint64_t trustedAsOf = 0;  // freed-ids mark of the last whole sort (see ForFilter::rowsAsOf)
  // The whole sort saw the batch then waiting for its commit: until a commit
  // has followed, a rollback of the whole transaction undoes what it saw.
  bool sortedOverBatch = false;
  uint64_t commitsAtSort = 0, rollbacksAtSort = 0;
  std::atomic<uint64_t> rebuilds{0};
};

}  // namespace varnel
