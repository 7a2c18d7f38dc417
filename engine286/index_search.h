#pragma once
// What an index search needs from its caller, and how keys are read from
// stored records and compared.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine286/file_layout.h"

// One index search, filled by the query's selection step. Found record ids go
// to `accept` (the cursor's append), which answers false when the selection
// refuses more; `condition`, when set, must also hold for each record.
struct dbSearchContext {
  const void* firstKey = nullptr;  // low end; none = open. A string key is NUL-terminated.
  int firstKeyInclusion = 1;       // 1: keys equal to firstKey belong to the range
  const void* lastKey = nullptr;   // high end; none = open
  int lastKeyInclusion = 1;
  int type = 0;    // the field's stored type code
  int sizeofType = 0;  // the field's stored size
  int offs = 0;    // the field's offset in the record
  int (*comparator)(const void* a, const void* b, size_t size) = nullptr;  // raw keys only
  std::function<bool(oid_t)> condition;  // residual condition; empty accepts every record
  std::function<bool(oid_t)> accept;     // required
  int probes = 0;  // items (hash) or nodes (tree) visited
};

// A key's bytes: a string's characters without the NUL, or the field's bytes.
struct dbKey {
  const char* bytes;
  size_t length;
};

// Reads the key of the field (type, size, offset) of a stored record of
// recordSize bytes. Every offset and count is checked against the record's size:
// a damaged record raises class 0 instead of reading outside it.
dbKey dbReadStoredKey(const char* record, size_t recordSize, int type, int size, int offset);

// A search key as given by the caller: strings up to their NUL.
dbKey dbSearchKey(const void* key, int type, int size);

// Orders two keys of the field's type: strings by unsigned bytes, integers
// signed, reals by value, references unsigned, raw bytes by the comparator.
int dbCompareKeys(const dbKey& a, const dbKey& b, int type, int (*comparator)(const void*, const void*, size_t));
