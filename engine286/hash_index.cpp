/*
 * Keeps an equality index over one field of stored records as chains of hash items hanging from
 * bucket slots. The header names a run of consecutive bucket pages; each 4-byte slot holds the oid
 * of its chain's first item, 0 for an empty bucket. Reads go through getObject and every change
 * through putObject. The header is reread after anything that may rewrite it, since insert can
 * first rehash everything through enlarge. Keys are always taken from the stored record, so insert
 * and remove must see the record holding the indexed value.
 */
#include "engine286/hash_index.h"

#include <cstring>

#include "engine286/class.h"
#include "engine286/exception.h"

namespace {

const dbHashHeader* readHeader(dbObjectSpace& space, oid_t header) {
  return reinterpret_cast<const dbHashHeader*>(space.getObject(header));
}

// The page and slot of a bucket.
struct BucketPlace {
  oid_t page;
  uint32_t slot;
};

// bucketCount must not be 0. With 16,383 buckets, hash 40,000 gives bucket 7,234, which is page
// firstBucketPage + 7, slot 66.
BucketPlace bucketOf(const dbHashHeader* h, uint32_t hash) {
  uint32_t bucket = hash % h->bucketCount;
  return BucketPlace{h->firstBucketPage + bucket / dbHashBucketsPerPage, bucket % dbHashBucketsPerPage};
}

oid_t readSlot(dbObjectSpace& space, BucketPlace place) {
  oid_t head;
  std::memcpy(&head, space.getObject(place.page) + place.slot * sizeof(oid_t), sizeof head);
  return head;
}

void writeSlot(dbObjectSpace& space, BucketPlace place, oid_t head) {
  std::memcpy(space.putObject(place.page) + place.slot * sizeof(oid_t), &head, sizeof head);
}

dbKey recordKey(dbObjectSpace& space, oid_t record, int type, int size, int offset) {
  size_t recordSize = 0;
  const char* row = space.getRecord(record, &recordSize);
  return dbReadStoredKey(row, recordSize, type, size, offset);
}

}  // namespace

// Wraps modulo 2^32; an empty key hashes to 0 and "AB" to 65 * 31 + 66 = 2081.
uint32_t dbHashIndex::hashCode(const void* bytes, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = h * 31 + p[i];
  return h;
}

// Every count is 2^k - 1, so count + 1 fills whole 1024-slot pages. 20,000 rows give 32,767
// buckets in 32 pages, and 0 rows give 16,383 in 16; the cap ends the loop for any row count.
uint32_t dbHashIndex::bucketCountFor(uint32_t rowCount) {
  uint32_t count = 16383;
  while (count <= rowCount && count < 0x7FFFFFFFu) count = count * 2 + 1;
  return count;
}

oid_t dbHashIndex::create(dbObjectSpace& space, uint32_t rowCount) {
  uint32_t bucketCount = bucketCountFor(rowCount);
  oid_t header = space.newObject(dbHashHeaderObject);
  oid_t firstPage = space.newPageArray((bucketCount + 1) / dbHashBucketsPerPage);
  dbHashHeader h{bucketCount, 0, firstPage};
  std::memcpy(space.putObject(header), &h, sizeof h);
  return header;
}

void dbHashIndex::insert(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, int offset,
                         uint32_t sizeHint) {
  // Enlarging first and rereading the header matters: enlarge replaces bucketCount and
  // firstBucketPage, so a place computed from the old header would name a released page.
  if (sizeHint > readHeader(space, header)->bucketCount) enlarge(space, header);
  dbKey key = recordKey(space, record, type, size, offset);
  uint32_t hash = hashCode(key.bytes, key.length);
  BucketPlace place = bucketOf(readHeader(space, header), hash);
  oid_t head = readSlot(space, place);
  oid_t item = space.newObject(dbHashItemObject);
  // The item points at the old head and then becomes the head. Its stored hash lets enlarge rehash
  // without reading the record.
  dbHashItem entry{head, record, hash};
  std::memcpy(space.putObject(item), &entry, sizeof entry);
  writeSlot(space, place, item);
  if (head == 0) {
    auto* h = reinterpret_cast<dbHashHeader*>(space.putObject(header));
    h->usedBuckets += 1;
  }
}

void dbHashIndex::enlarge(dbObjectSpace& space, oid_t header) {
  dbHashHeader old;
  std::memcpy(&old, readHeader(space, header), sizeof old);
  if (old.bucketCount >= 0x7FFFFFFFu / 2) return;  // the area could not be addressed
  // n buckets become 2n + 1, keeping the 2^k - 1 form: 16,383 become 32,767 in 32 pages.
  // usedBuckets is recounted during the walk.
  dbHashHeader grown{old.bucketCount * 2 + 1, 0, 0};
  grown.firstBucketPage = space.newPageArray((grown.bucketCount + 1) / dbHashBucketsPerPage);

  // Every item moves to the head of its new bucket, walking the old buckets
  // in order; an item is made private only when its next link changes.
  uint32_t oldPages = (old.bucketCount + 1) / dbHashBucketsPerPage;
  for (uint32_t p = 0; p < oldPages; ++p) {
    for (uint32_t slot = 0; slot < dbHashBucketsPerPage; ++slot) {
      oid_t item = readSlot(space, BucketPlace{old.firstBucketPage + p, slot});
      while (item != 0) {
        dbHashItem entry;
        std::memcpy(&entry, space.getObject(item), sizeof entry);
        BucketPlace place = bucketOf(&grown, entry.hashCode);
        oid_t head = readSlot(space, place);
        if (head == 0) grown.usedBuckets += 1;
        if (entry.next != head) reinterpret_cast<dbHashItem*>(space.putObject(item))->next = head;
        writeSlot(space, place, item);
        // Follows the copy taken before the relink, so the walk stays on the old chain although
        // the item's stored next now points into its new bucket.
        item = entry.next;
      }
    }
  }
  // Old pages go only after every item has moved. The header is written last, with the new count,
  // pages and usedBuckets.
  for (uint32_t p = 0; p < oldPages; ++p) space.releaseObject(old.firstBucketPage + p);
  std::memcpy(space.putObject(header), &grown, sizeof grown);
}

void dbHashIndex::remove(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, int offset) {
  // The key is reread from the record, so this must run while the record still holds the value it
  // was inserted with; otherwise the search lands in another bucket and the check below raises.
  dbKey key = recordKey(space, record, type, size, offset);
  uint32_t hash = hashCode(key.bytes, key.length);
  BucketPlace place = bucketOf(readHeader(space, header), hash);
  oid_t previous = 0;
  oid_t item = readSlot(space, place);
  while (item != 0) {
    dbHashItem entry;
    std::memcpy(&entry, space.getObject(item), sizeof entry);
    if (entry.record == record) {
      if (previous != 0) {
        reinterpret_cast<dbHashItem*>(space.putObject(previous))->next = entry.next;
      } else {
        writeSlot(space, place, entry.next);
        // usedBuckets drops only when the removed item was the head and had no successor, that is
        // when the bucket is now empty.
        if (entry.next == 0) reinterpret_cast<dbHashHeader*>(space.putObject(header))->usedBuckets -= 1;
      }
      space.releaseObject(item);
      return;
    }
    previous = item;
    item = entry.next;
  }
  dbCheck(false);  // the record's item must be in its bucket
}

bool dbHashIndex::find(dbObjectSpace& space, oid_t header, dbSearchContext& ctx) {
  const dbHashHeader* h = readHeader(space, header);
  if (h->bucketCount == 0) return true;
  // Only firstKey is read; lastKey and the inclusion flags play no part in an equality lookup.
  dbKey key = dbSearchKey(ctx.firstKey, ctx.type, ctx.sizeofType);
  uint32_t hash = hashCode(key.bytes, key.length);
  BucketPlace place = bucketOf(h, hash);
  for (oid_t item = readSlot(space, place); item != 0;) {
    dbHashItem entry;
    std::memcpy(&entry, space.getObject(item), sizeof entry);
    ctx.probes += 1;
    // The stored hash skips most items without reading their records; equal hashes still need the
    // length and byte comparison.
    if (entry.hashCode == hash) {
      dbKey stored = recordKey(space, entry.record, ctx.type, ctx.sizeofType, ctx.offs);
      bool equal = stored.length == key.length &&
                   (ctx.type == dbFieldRawBinary && ctx.comparator
                        ? ctx.comparator(stored.bytes, key.bytes, key.length) == 0
                        : std::memcmp(stored.bytes, key.bytes, key.length) == 0);
      if (equal && (!ctx.condition || ctx.condition(entry.record))) {
        if (!ctx.accept(entry.record)) return false;
      }
    }
    item = entry.next;
  }
  return true;
}

void dbHashIndex::freeChains(dbObjectSpace& space, oid_t header, bool zeroPages) {
  dbHashHeader h;
  std::memcpy(&h, readHeader(space, header), sizeof h);
  uint32_t pages = (h.bucketCount + 1) / dbHashBucketsPerPage;
  for (uint32_t p = 0; p < pages; ++p) {
    oid_t page = h.firstBucketPage + p;
    bool anyItem = false;
    for (uint32_t slot = 0; slot < dbHashBucketsPerPage; ++slot) {
      oid_t item = readSlot(space, BucketPlace{page, slot});
      while (item != 0) {
        anyItem = true;
        oid_t next = reinterpret_cast<const dbHashItem*>(space.getObject(item))->next;
        space.releaseObject(item);
        item = next;
      }
    }
    // A page is rewritten only when one of its slots held a chain; a page whose slots all read 0
    // is already empty and gets no private copy.
    if (zeroPages && anyItem) std::memset(space.putObject(page), 0, dbPageSize);
  }
}

void dbHashIndex::clear(dbObjectSpace& space, oid_t header) {
  reinterpret_cast<dbHashHeader*>(space.putObject(header))->usedBuckets = 0;
  freeChains(space, header, true);
}

void dbHashIndex::drop(dbObjectSpace& space, oid_t header) {
  // Chains go first because freeChains reads the header; pages are not zeroed since they are
  // released just after.
  freeChains(space, header, false);
  dbHashHeader h;
  std::memcpy(&h, readHeader(space, header), sizeof h);
  uint32_t pages = (h.bucketCount + 1) / dbHashBucketsPerPage;
  for (uint32_t p = 0; p < pages; ++p) space.releaseObject(h.firstBucketPage + p);
  space.releaseObject(header);
}
