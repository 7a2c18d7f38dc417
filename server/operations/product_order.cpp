/*
 * Keeps every product id in name order, split into chunks of about chunkSize ids, with a bitmap of
 * member ids, so that pages of the sorted list need no sort per request. rebuild() sorts from the
 * database. changed() notes an edited id with the name it is placed under, and settleNoted() moves
 * the id to where its stored name now belongs; the note stays until a later commit, so that a
 * rollback can move it back. Every public read except selectedPage calls bringUpToDate() under the
 * mutex. It rebuilds when the file was reopened, when a pending batch was rolled back, or when the
 * product count disagrees.
 */
#include "server/operations/product_order.h"

#include <algorithm>
#include <bit>

#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/product.h"

namespace varnel {

void ProductNameOrder::changed(oid_t id, const std::optional<std::string>& before) {
  std::lock_guard<std::mutex> guard(mutex);
  // Not built yet (or built over another file): the next use sorts anyway.
  if (!built || db.getOpenSerial() != builtOpen) return;
  if (noted.find(id) == noted.end()) {
    // The bitmap tells whether the id has a place in the order; a member whose old name is not
    // given cannot be located, so the whole order is dropped.
    bool member = id / 64 < members.size() && (members[id / 64] >> (id % 64) & 1) != 0;
    if (member && !before) {
      built = false;  // the caller cannot say where it stood
      return;
    }
    // An id already noted keeps its note, whose placedAs already follows where it sits; a
    // non-member is noted as having no place.
    noted.emplace(id, Noted{member ? before : std::nullopt, db.getCommitCount()});
  }
  settleNoted();
}

ProductNameOrder::Page ProductNameOrder::page(int64_t start, int count) {
  std::lock_guard<std::mutex> guard(mutex);
  bringUpToDate();
  Page page;
  page.total = int32_t(total);
  // A negative start reads as 0; a start past the end, or a count of zero or less, gives an empty
  // page that still reports the total.
  start = std::max<int64_t>(start, 0);
  if (start >= int64_t(total) || count <= 0) return page;
  // Example: with chunks of sizes 3 and 4 and start 5, placeOf gives chunk 1, offset 2, and ids
  // are read from there on across the later chunks.
  Place place = placeOf(size_t(start));
  for (size_t c = place.chunk; c < chunks.size() && page.ids.size() < size_t(count); c++) {
    const std::vector<oid_t>& chunk = chunks[c];
    for (size_t i = c == place.chunk ? place.offset : 0; i < chunk.size() && page.ids.size() < size_t(count); i++) {
      page.ids.push_back(chunk[i]);
    }
  }
  return page;
}

ProductNameOrder::ForFilter ProductNameOrder::forFilter() {
  std::lock_guard<std::mutex> guard(mutex);
  bringUpToDate();
  // The ascending-id list is built from the bitmap once and reused until move() or rebuild()
  // clears it.
  if (stored == nullptr) {
    auto ids = std::make_shared<std::vector<oid_t>>();
    ids->reserve(total);
    for (size_t word = 0; word < members.size(); word++) {
      // bits &= bits - 1 clears the lowest set bit, so each member id is visited once, in
      // ascending order.
      for (uint64_t bits = members[word]; bits != 0; bits &= bits - 1) {
        ids->push_back(oid_t(word * 64 + size_t(std::countr_zero(bits))));
      }
    }
    stored = std::move(ids);
  }
  uint64_t freed = db.getIdsFreed();
  // The first field is true only when no two neighbouring products share a name; the freed-id
  // counter is passed on only while it equals the one read at rebuild, otherwise
  // dbAnyCursor::unknownRows.
  return ForFilter{tiedPairs == 0, stored, freed == trustedAsOf ? freed : dbAnyCursor::unknownRows};
}

// Does not bring the order up to date, so it reads the chunks as the last call left them. selected
// is indexed by id; ids beyond it count as unselected, and a count of zero or less returns
// nothing.
std::vector<oid_t> ProductNameOrder::selectedPage(const std::vector<bool>& selected, int64_t skip, int count) {
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<oid_t> ids;
  for (const std::vector<oid_t>& chunk : chunks) {
    for (oid_t id : chunk) {
      if (ids.size() >= size_t(std::max(count, 0))) return ids;
      if (id >= selected.size() || !selected[id]) continue;
      if (skip > 0) {
        skip--;
      } else {
        ids.push_back(id);
      }
    }
  }
  return ids;
}

std::vector<oid_t> ProductNameOrder::inWholeSortOrder(const std::vector<oid_t>& ids) {
  std::lock_guard<std::mutex> guard(mutex);
  bringUpToDate();
  // Incremental moves place a renamed product after all others of its name; a rebuild restores the
  // order that a full sort gives.
  if (!asWholeSort) rebuild();
  std::vector<bool> wanted;
  for (oid_t id : ids) {
    // wanted is a bitmap indexed by id, grown to the largest id asked for, so a duplicate in ids
    // comes out once.
    if (id >= wanted.size()) wanted.resize(size_t(id) + 1);
    wanted[id] = true;
  }
  std::vector<oid_t> inOrder;
  inOrder.reserve(ids.size());
  for (const std::vector<oid_t>& chunk : chunks) {
    for (oid_t id : chunk) {
      if (id < wanted.size() && wanted[id]) inOrder.push_back(id);
    }
  }
  return inOrder;
}

std::vector<oid_t> ProductNameOrder::all() {
  std::lock_guard<std::mutex> guard(mutex);
  bringUpToDate();
  std::vector<oid_t> ids;
  ids.reserve(total);
  for (const std::vector<oid_t>& chunk : chunks) ids.insert(ids.end(), chunk.begin(), chunk.end());
  return ids;
}

void ProductNameOrder::bringUpToDate() {
  // Rebuilds when the order was never built or the database was opened again since.
  if (!built || db.getOpenSerial() != builtOpen) return rebuild();
  if (sortedOverBatch) {
    // Whether the batch the sort saw was undone before its commit, or
    // committed first, cannot be told apart once both came: sort again.
    if (db.getRollbackCount() != rollbacksAtSort) return rebuild();
    if (db.getCommitCount() != commitsAtSort) sortedOverBatch = false;
  }
  settleNoted();
  // A change that bypassed changed() (or one it could not place): the count
  // tells at least of inserts and deletes.
  if (int64_t(total) != productCount()) rebuild();
}

void ProductNameOrder::rebuild() {
  rebuilds.fetch_add(1);
  built = false;
  noted.clear();
  chunks.clear();
  members.clear();
  stored = nullptr;
  total = tiedPairs = 0;
  // Uses come under a lock no writer holds meanwhile, so only the batch
  // waiting for its commit, not a request half done, can be undone later.
  sortedOverBatch = db.isBatchPending();
  // The counters are taken before the select, so that bringUpToDate can later tell whether the
  // batch seen here committed or was rolled back.
  commitsAtSort = db.getCommitCount();
  rollbacksAtSort = db.getRollbackCount();
  tarvoCursor<Product> products;
  dbQuery query(" order by name");
  int selected = products.select(query);
  // Read after the select, so an id freed later makes forFilter report unknown rows.
  trustedAsOf = db.getIdsFreed();
  std::string previous;
  std::vector<oid_t> chunk;
  chunk.reserve(chunkSize);
  for (Product* p = selected > 0 ? products.get() : nullptr; p != nullptr; p = products.next()) {
    // tiedPairs counts neighbouring equal names: three products with the same name add 2.
    if (total > 0 && previous == p->name) tiedPairs++;
    previous = p->name;
    oid_t id = products.currentId();
    chunk.push_back(id);
    setMember(id, true);
    total++;
    // After a rebuild, every chunk holds exactly chunkSize ids except possibly the last.
    if (chunk.size() == chunkSize) {
      chunks.push_back(std::move(chunk));
      chunk = {};
      chunk.reserve(chunkSize);
    }
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
  builtOpen = db.getOpenSerial();
  built = true;
  asWholeSort = true;
}

void ProductNameOrder::settleNoted() {
  if (noted.empty()) return;
  uint64_t commits = db.getCommitCount();
  for (auto& [id, change] : noted) {
    // The current stored name; nullopt means the product is gone.
    std::optional<std::string> now = storedName(id);
    // An unchanged name needs no move and keeps its old commitsThen, so a commit since then lets
    // the note be dropped.
    if (now == change.placedAs) continue;
    move(id, change.placedAs, now);
    change.placedAs = std::move(now);
    change.commitsThen = commits;
  }
  // A commit after a change made it durable: no rollback can undo it now.
  std::erase_if(noted, [&](const auto& entry) { return entry.second.commitsThen < commits; });
}

void ProductNameOrder::move(oid_t id, const std::optional<std::string>& from, const std::optional<std::string>& now) {
  if (from) {
    // Every id placed under the old name lies in [first, end); the id is searched for linearly
    // among them.
    size_t first = bound(*from, false), end = bound(*from, true);
    size_t rank = first;
    while (rank < end && at(rank) != id) rank++;
    if (rank == end) {
      built = false;  // not where it should be: the next use sorts again
      return;
    }
    // Leaving a run of two or more equal names removes one neighbouring tie, as joining an
    // existing run below adds one.
    if (end - first > 1) tiedPairs--;
    asWholeSort = false;
    eraseAt(rank);
    setMember(id, false);
  }
  if (now) {
    // After every product of its name.
    size_t rank = bound(*now, true);
    if (rank > bound(*now, false)) tiedPairs++;
    asWholeSort = false;
    insertAt(rank, id);
    setMember(id, true);
  }
  // Any move invalidates the ascending-id list cached for forFilter.
  stored = nullptr;
}

std::string ProductNameOrder::placedName(oid_t id) {
  auto found = noted.find(id);
  // While noted, an id compares by the name it is placed under rather than its stored name, so the
  // binary searches agree with the chunks during a settle.
  if (found != noted.end() && found->second.placedAs) return *found->second.placedAs;
  std::optional<std::string> name = storedName(id);
  return name ? *name : std::string();
}

std::optional<std::string> ProductNameOrder::storedName(oid_t id) {
  tarvoCursor<Product> products;
  Product* p = products.at(dbReference<Product>(id));
  if (p == nullptr) return std::nullopt;
  return std::string(p->name);
}

size_t ProductNameOrder::bound(const std::string& name, bool upper) {
  // Whether the id goes before the first rank sought.
  auto before = [&](oid_t id) {
    int c = placedName(id).compare(name);
    // With upper set, this finds the first rank after every id whose name is at most `name`;
    // otherwise the first rank not below it.
    return upper ? c <= 0 : c < 0;
  };
  // The first chunk whose last id does not go before; then within it.
  size_t lo = 0, hi = chunks.size();
  // Binary search on each chunk's last id, then partition_point inside the chunk found; a name
  // after every id gives total.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (before(chunks[mid].back())) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == chunks.size()) return total;
  const std::vector<oid_t>& chunk = chunks[lo];
  size_t offset = size_t(std::partition_point(chunk.begin(), chunk.end(), before) - chunk.begin());
  return rankOf(Place{lo, offset});
}

ProductNameOrder::Place ProductNameOrder::placeOf(size_t rank) const {
  size_t c = 0;
  while (c < chunks.size() && rank >= chunks[c].size()) rank -= chunks[c++].size();
  return Place{c, rank};
}

size_t ProductNameOrder::rankOf(Place place) const {
  size_t rank = place.offset;
  for (size_t c = 0; c < place.chunk; c++) rank += chunks[c].size();
  return rank;
}

oid_t ProductNameOrder::at(size_t rank) const {
  Place place = placeOf(rank);
  return chunks[place.chunk][place.offset];
}

void ProductNameOrder::insertAt(size_t rank, oid_t id) {
  if (chunks.empty()) chunks.emplace_back();
  Place place = placeOf(rank);
  // A rank at the very end goes to the end of the last chunk.
  if (place.chunk == chunks.size()) {
    place.chunk--;
    place.offset = chunks[place.chunk].size();
  }
  std::vector<oid_t>& chunk = chunks[place.chunk];
  chunk.insert(chunk.begin() + std::ptrdiff_t(place.offset), id);
  total++;
  // A chunk past twice chunkSize splits: it keeps chunkSize ids and moves the rest to a new chunk
  // right after it.
  if (chunk.size() > 2 * chunkSize) {
    std::vector<oid_t> upper(chunk.begin() + std::ptrdiff_t(chunkSize), chunk.end());
    chunk.resize(chunkSize);
    chunks.insert(chunks.begin() + std::ptrdiff_t(place.chunk) + 1, std::move(upper));
  }
}

void ProductNameOrder::eraseAt(size_t rank) {
  Place place = placeOf(rank);
  std::vector<oid_t>& chunk = chunks[place.chunk];
  chunk.erase(chunk.begin() + std::ptrdiff_t(place.offset));
  total--;
  // An emptied chunk is removed, so bound() never calls back() on an empty one.
  if (chunk.empty()) {
    chunks.erase(chunks.begin() + std::ptrdiff_t(place.chunk));
  } else if (chunk.size() < chunkSize / 4 && place.chunk + 1 < chunks.size() &&
             chunk.size() + chunks[place.chunk + 1].size() <= 2 * chunkSize) {
    // Small chunks join their neighbour, so that many deletes cannot leave
    // a chunk per id.
    std::vector<oid_t>& next = chunks[place.chunk + 1];
    chunk.insert(chunk.end(), next.begin(), next.end());
    chunks.erase(chunks.begin() + std::ptrdiff_t(place.chunk) + 1);
  }
}

void ProductNameOrder::setMember(oid_t id, bool member) {
  if (id / 64 >= members.size()) {
    if (!member) return;
    // Grows past the needed word by half the current size, so rising ids do not resize at every
    // step; clearing an id beyond the bitmap does nothing.
    members.resize(size_t(id / 64) + 1 + members.size() / 2, 0);
  }
  if (member) {
    members[id / 64] |= uint64_t(1) << (id % 64);
  } else {
    members[id / 64] &= ~(uint64_t(1) << (id % 64));
  }
}

int32_t ProductNameOrder::productCount() {
  tarvoCursor<Product> products;
  // Selects every product and returns how many were selected.
  return products.selectAll();
}

}  // namespace varnel
