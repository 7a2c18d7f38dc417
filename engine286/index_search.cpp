/*
 * Turns stored fields and caller-given search values into the same byte-range keys, and orders
 * keys of one field type, for the index code to hash or compare.
 */
#include "engine286/index_search.h"

#include <cstring>

#include "engine286/class.h"
#include "engine286/exception.h"

// A string field holds a {count, offset} pair whose count includes the NUL. Count 6 at offset 48
// in a 60-byte record gives key bytes 48 to 52, leaving the NUL at 53 out. The last check is
// written as count <= recordSize - offset so it cannot overflow.
dbKey dbReadStoredKey(const char* record, size_t recordSize, int type, int size, int offset) {
  dbCheck(offset >= 0 && size >= 0);
  if (type == dbFieldString) {
    dbCheck(size_t(offset) + sizeof(dbVarying) <= recordSize);
    dbVarying v;
    std::memcpy(&v, record + offset, sizeof v);
    dbCheck(v.count >= 1 && v.offset <= recordSize && v.count <= recordSize - v.offset);
    return dbKey{record + v.offset, size_t(v.count) - 1};
  }
  dbCheck(size_t(offset) + size_t(size) <= recordSize);
  return dbKey{record + offset, size_t(size)};
}

dbKey dbSearchKey(const void* key, int type, int size) {
  const char* bytes = static_cast<const char*>(key);
  if (type == dbFieldString) return dbKey{bytes, std::strlen(bytes)};
  return dbKey{bytes, size_t(size)};
}

namespace {

template <class T>
int compareValues(const dbKey& a, const dbKey& b) {
  T x, y;
  // memcpy reads unaligned keys; each must hold at least one value.
  dbCheck(a.length >= sizeof(T) && b.length >= sizeof(T));
  std::memcpy(&x, a.bytes, sizeof(T));
  std::memcpy(&y, b.bytes, sizeof(T));
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

int dbCompareKeys(const dbKey& a, const dbKey& b, int type, int (*comparator)(const void*, const void*, size_t)) {
  switch (type) {
    case dbFieldString: {
      size_t n = a.length < b.length ? a.length : b.length;
      int d = n ? std::memcmp(a.bytes, b.bytes, n) : 0;  // memcmp compares unsigned bytes
      if (d != 0) return d < 0 ? -1 : 1;
      // After an equal common prefix the shorter key comes first: "AB" before "ABC".
      return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
    }
    case dbFieldBool:
      return compareValues<uint8_t>(a, b);
    case dbFieldInt1:
      return compareValues<int8_t>(a, b);
    case dbFieldInt2:
      return compareValues<int16_t>(a, b);
    case dbFieldInt4:
      return compareValues<int32_t>(a, b);
    case dbFieldInt8:
      return compareValues<int64_t>(a, b);
    case dbFieldReal4:
      return compareValues<float>(a, b);
    case dbFieldReal8:
      return compareValues<double>(a, b);
    case dbFieldReference:
      return compareValues<uint32_t>(a, b);
    case dbFieldRawBinary: {
      size_t n = a.length < b.length ? a.length : b.length;
      // Only the common prefix is compared; keys of different length that agree on it are equal.
      int d = comparator ? comparator(a.bytes, b.bytes, n) : std::memcmp(a.bytes, b.bytes, n);
      return d < 0 ? -1 : (d > 0 ? 1 : 0);
    }
    default:
      dbCheck(false);
      return 0;
  }
}
