#include "engine286/sort.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "engine286/interpreter.h"

namespace {

template <class T>
int threeWay(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// NaN sorts after every number and equal to itself, keeping the order total.
int compareReals(double a, double b) {
  bool nanA = std::isnan(a), nanB = std::isnan(b);
  if (nanA || nanB) return int(nanA) - int(nanB);
  return threeWay(a, b);
}

// The bytes of the field in a stored record, checked to lie inside it.
const char* fieldBytes(const dbRecord* row, int offset, size_t size) {
  dbCheck(offset >= 0 && uint64_t(offset) + size <= row->size);
  return reinterpret_cast<const char*>(row) + offset;
}

template <class T>
T readField(const dbRecord* row, int offset) {
  T value;
  std::memcpy(&value, fieldBytes(row, offset, sizeof(T)), sizeof(T));
  return value;
}

const char* storedText(const dbRecord* row, int offset) {
  dbVarying v = readField<dbVarying>(row, offset);
  if (v.count == 0) return "";
  const char* text = fieldBytes(row, int(v.offset), v.count);
  dbCheck(uint64_t(v.offset) + v.count <= row->size && text[v.count - 1] == '\0');
  return text;
}

int compareFields(const dbFieldDescriptor* fd, const dbRecord* a, const dbRecord* b) {
  const int offset = fd->dbOffset;
  switch (fd->dbType) {
    case dbFieldBool: return threeWay(readField<uint8_t>(a, offset), readField<uint8_t>(b, offset));
    case dbFieldInt1: return threeWay(readField<int8_t>(a, offset), readField<int8_t>(b, offset));
    case dbFieldInt2: return threeWay(readField<int16_t>(a, offset), readField<int16_t>(b, offset));
    case dbFieldInt4: return threeWay(readField<int32_t>(a, offset), readField<int32_t>(b, offset));
    case dbFieldInt8: return threeWay(readField<int64_t>(a, offset), readField<int64_t>(b, offset));
    case dbFieldReal4: return compareReals(readField<float>(a, offset), readField<float>(b, offset));
    case dbFieldReal8: return compareReals(readField<double>(a, offset), readField<double>(b, offset));
    case dbFieldString: return threeWay(std::strcmp(storedText(a, offset), storedText(b, offset)), 0);
    case dbFieldReference: return threeWay(readField<oid_t>(a, offset), readField<oid_t>(b, offset));
    case dbFieldArray: return threeWay(readField<dbVarying>(a, offset).count, readField<dbVarying>(b, offset).count);
    case dbFieldRawBinary: {
      size_t size = size_t(fd->dbSize);
      dbCheck(fd->comparator != nullptr);
      return threeWay(fd->comparator(fieldBytes(a, offset, size), fieldBytes(b, offset, size), size), 0);
    }
    default:
      dbCheck(false);
      return 0;
  }
}

int compareValues(dbExprType type, const dbSynthesizedAttribute& a, const dbSynthesizedAttribute& b) {
  switch (type) {
    case tpInteger: return threeWay(a.ivalue, b.ivalue);
    case tpBoolean: return threeWay(a.ivalue != 0, b.ivalue != 0);
    case tpReal: return compareReals(a.fvalue, b.fvalue);
    case tpString: return threeWay(std::strcmp(a.ptr, b.ptr), 0);
    case tpReference: return 0;
    default:
      dbCheck(false);
      return 0;
  }
}

// The sort of one array: recognises ordered and reversed input, then an
// introspective quicksort with a fixed pivot choice, so the result is
// repeatable. It moves elements only by the outcomes of compare(x, y), so
// two arrays whose elements compare alike come out in the same order.
template <class T, class Compare>
class Sorter {
 public:
  explicit Sorter(Compare& compare) : compare(compare) {}

  void sort(T* a, size_t n) {
    if (n < 2) return;
    if (inOrder(a, 0, n)) return;
    bool nonIncreasing = true;
    for (size_t i = 0; i + 1 < n && nonIncreasing; i++) nonIncreasing = compare(a[i], a[i + 1]) >= 0;
    if (nonIncreasing) {
      for (size_t i = 0, j = n - 1; i < j; i++, j--) std::swap(a[i], a[j]);
      return;
    }
    int log2n = 0;
    for (size_t m = n; m > 1; m >>= 1) log2n += 1;
    introsort(a, 0, n, 2 * (log2n + 1));
  }

 private:
  static constexpr size_t insertionThreshold = 50;

  bool inOrder(const T* a, size_t lo, size_t hi) {
    for (size_t i = lo; i + 1 < hi; i++) {
      if (compare(a[i], a[i + 1]) > 0) return false;
    }
    return true;
  }

  void introsort(T* a, size_t lo, size_t hi, int depth) {
    while (hi - lo > insertionThreshold) {
      const size_t m = hi - lo;
      if (inOrder(a, lo, hi)) return;
      if (depth == 0) {
        heapSort(a, lo, hi);
        return;
      }
      // One step of a linear congruential generator from a fixed seed.
      const uint32_t random = 123456789u * 69069u + 362437u;
      std::swap(a[lo], a[lo + random % (m - 1)]);
      // Median of first, second and last goes first, the smallest second, the largest last.
      if (compare(a[lo], a[lo + 1]) < 0) std::swap(a[lo], a[lo + 1]);
      if (compare(a[lo], a[hi - 1]) > 0) std::swap(a[lo], a[hi - 1]);
      if (compare(a[lo], a[lo + 1]) < 0) std::swap(a[lo], a[lo + 1]);
      size_t i = lo + 1, j = hi - 1;
      for (;;) {
        do i++; while (i < hi - 1 && compare(a[lo], a[i]) > 0);
        do j--; while (j > lo + 1 && compare(a[j], a[lo]) > 0);
        if (i >= j) break;
        std::swap(a[i], a[j]);
      }
      std::swap(a[lo], a[j]);
      depth -= 1;
      introsort(a, j + 1, hi, depth);
      hi = j;
    }
    insertionSort(a, lo, hi);
  }

  void insertionSort(T* a, size_t lo, size_t hi) {
    if (hi - lo < 2) return;
    size_t smallest = lo;
    for (size_t i = lo + 1; i < hi; i++) {
      if (compare(a[smallest], a[i]) > 0) smallest = i;
    }
    std::swap(a[lo], a[smallest]);
    for (size_t i = lo + 2; i < hi; i++) {
      T x = a[i];
      size_t j = i;
      while (j > lo + 1 && compare(a[j - 1], x) > 0) {
        a[j] = a[j - 1];
        j -= 1;
      }
      a[j] = x;
    }
  }

  void siftDown(T* a, size_t root, size_t n) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= n) return;
      if (child + 1 < n && compare(a[child + 1], a[child]) > 0) child += 1;
      if (compare(a[child], a[root]) <= 0) return;
      std::swap(a[root], a[child]);
      root = child;
    }
  }

  void heapSort(T* a, size_t lo, size_t hi) {
    T* h = a + lo;
    size_t n = hi - lo;
    for (size_t i = n / 2; i-- > 0;) siftDown(h, i, n);
    for (size_t end = n - 1; end > 0; end--) {
      std::swap(h[0], h[end]);
      siftDown(h, 0, end);
    }
  }

  Compare& compare;  // borrowed
};

template <class T, class Compare>
void sortWith(T* a, size_t n, Compare compare) {
  Sorter<T, Compare>(compare).sort(a, n);
}

// The keys of every record to sort, read once, when each key is a field
// whose value compares alone (no expression, no raw bytes): then the sort
// compares these instead of reading two records for every comparison, which
// at many records is mostly waiting for memory. A text key keeps, beside
// where the text lies in the record, the 8 bytes that follow the prefix all
// the key's texts share (NUL-padded past its end), so that most comparisons
// of texts compare two integers. Compares exactly as compareFields does, so
// the sort moves the same way.
class ReadKeys {
 public:
  // False when some key is not such a field.
  static bool applies(const std::vector<dbOrderByNode>& keys) {
    for (const dbOrderByNode& key : keys) {
      if (key.field == nullptr) return false;
      switch (key.field->dbType) {
        case dbFieldBool: case dbFieldInt1: case dbFieldInt2: case dbFieldInt4: case dbFieldInt8:
        case dbFieldReal4: case dbFieldReal8: case dbFieldString: case dbFieldReference: case dbFieldArray:
          break;
        default:
          return false;
      }
    }
    return true;
  }

  // REQUIRES: the records stay unchanged while the keys are compared (the
  // caller holds the lock).
  ReadKeys(dbDatabase& db, const std::vector<dbOrderByNode>& keys, const oid_t* ids, size_t n) : keys(keys) {
    width = keys.size();
    values.resize(n * width);
    shared.assign(width, 0);
    for (size_t i = 0; i < n; i++) {
      if (i + 8 < n) db.prefetchRecord(ids[i + 8]);
      const dbRecord* row = db.getRow(ids[i]);
      for (size_t k = 0; k < width; k++) values[i * width + k] = read(keys[k].field, row);
    }
    for (size_t k = 0; k < width; k++) {
      if (keys[k].field->dbType != dbFieldString) continue;
      // The prefix every text of the key shares: that of the first, cut to
      // what each of the others shares with it.
      const char* first = values[k].text;
      size_t common = std::strlen(first);
      for (size_t i = 1; i < n && common > 0; i++) {
        const char* text = values[i * width + k].text;
        size_t same = 0;
        while (same < common && first[same] == text[same]) same++;
        common = same;
      }
      shared[k] = common;
      for (size_t i = 0; i < n; i++) {
        Value& v = values[i * width + k];
        v.window = bytesAfter(v.text + common);
      }
    }
  }

  // Records i and j of the ids given, as dbCompareRecords compares them.
  int operator()(uint32_t i, uint32_t j) const {
    const Value* a = &values[size_t(i) * width];
    const Value* b = &values[size_t(j) * width];
    for (size_t k = 0; k < width; k++) {
      int r = compareValue(k, a[k], b[k]);
      if (r != 0) return keys[k].ascent ? r : -r;
    }
    return 0;
  }

 private:
  struct Value {
    union {
      int64_t integer;  // every integer type, references and array counts
      double real;
      // A text: the 8 bytes after its key's shared prefix, NUL-padded past
      // its end, read as an unsigned big-endian number (so numbers order as
      // the bytes do).
      uint64_t window;
    };
    const char* text;  // a text: where it lies in the record
  };

  static Value read(const dbFieldDescriptor* fd, const dbRecord* row) {
    const int offset = fd->dbOffset;
    Value v{};
    switch (fd->dbType) {
      case dbFieldBool: v.integer = readField<uint8_t>(row, offset); break;
      case dbFieldInt1: v.integer = readField<int8_t>(row, offset); break;
      case dbFieldInt2: v.integer = readField<int16_t>(row, offset); break;
      case dbFieldInt4: v.integer = readField<int32_t>(row, offset); break;
      case dbFieldInt8: v.integer = readField<int64_t>(row, offset); break;
      case dbFieldReal4: v.real = readField<float>(row, offset); break;
      case dbFieldReal8: v.real = readField<double>(row, offset); break;
      case dbFieldReference: v.integer = readField<oid_t>(row, offset); break;
      case dbFieldArray: v.integer = readField<dbVarying>(row, offset).count; break;
      default: v.text = storedText(row, offset);
    }
    return v;
  }

  // The first 8 bytes of the text, NUL-padded past its end, as an unsigned
  // big-endian number.
  static uint64_t bytesAfter(const char* text) {
    uint64_t bytes = 0;
    bool ended = false;
    for (int i = 0; i < 8; i++) {
      uint8_t c = ended ? 0 : uint8_t(text[i]);
      ended = c == 0;
      bytes = (bytes << 8) | c;
    }
    return bytes;
  }
  // Whether one of the 8 bytes is 0: the text ends among them.
  static bool endsWithin(uint64_t window) {
    for (int i = 0; i < 8; i++, window >>= 8) {
      if ((window & 0xFF) == 0) return true;
    }
    return false;
  }

  int compareValue(size_t k, const Value& a, const Value& b) const {
    switch (keys[k].field->dbType) {
      case dbFieldReal4:
      case dbFieldReal8: return compareReals(a.real, b.real);
      case dbFieldString: {
        // Both begin with the shared prefix; the next 8 bytes decide, or,
        // when they are the same and neither text ends among them, the rest.
        if (a.window != b.window) return a.window < b.window ? -1 : 1;
        if (endsWithin(a.window)) return 0;  // both end there, at the same place
        size_t after = shared[k] + 8;
        return threeWay(std::strcmp(a.text + after, b.text + after), 0);
      }
      default: return threeWay(a.integer, b.integer);
    }
  }

  const std::vector<dbOrderByNode>& keys;  // borrowed
  size_t width;                            // keys per record
  std::vector<Value> values;               // record i's keys at i * width
  std::vector<size_t> shared;              // by key: the length of the prefix its texts share
};

}  // namespace

int dbCompareRecords(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t a, oid_t b,
                     const char* paramBase) {
  const dbRecord* rowA = db.getRow(a);
  const dbRecord* rowB = db.getRow(b);
  for (const dbOrderByNode& key : keys) {
    int r;
    if (key.field != nullptr) {
      r = compareFields(key.field, rowA, rowB);
    } else {
      dbCheck(key.expr != nullptr);
      dbInheritedAttribute ctxA(db, a, key.table, paramBase);
      dbInheritedAttribute ctxB(db, b, key.table, paramBase);
      dbSynthesizedAttribute valueA, valueB;
      dbEvaluate(key.expr.get(), ctxA, valueA);
      dbEvaluate(key.expr.get(), ctxB, valueB);
      r = compareValues(key.expr->type, valueA, valueB);
    }
    if (r != 0) return key.ascent ? r : -r;
  }
  return 0;
}

void dbSortSelection(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t* ids, size_t n,
                     const char* paramBase) {
  if (n < 2 || keys.empty()) return;
  if (!ReadKeys::applies(keys) || n > UINT32_MAX) return dbSortSelectionInPlace(db, keys, ids, n, paramBase);
  // The places of the ids sort as the ids would: their keys compare alike.
  ReadKeys readKeys(db, keys, ids, n);
  std::vector<uint32_t> places(n);
  for (size_t i = 0; i < n; i++) places[i] = uint32_t(i);
  sortWith(places.data(), n, std::cref(readKeys));
  std::vector<oid_t> sorted(n);
  for (size_t i = 0; i < n; i++) sorted[i] = ids[places[i]];
  std::memcpy(ids, sorted.data(), n * sizeof(oid_t));
}

void dbSortSelectionInPlace(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t* ids, size_t n,
                            const char* paramBase) {
  if (n < 2 || keys.empty()) return;
  std::vector<oid_t> work(ids, ids + n);  // the caller's ids change only when the sort succeeds
  sortWith(work.data(), n, [&](oid_t x, oid_t y) { return dbCompareRecords(db, keys, x, y, paramBase); });
  std::memcpy(ids, work.data(), n * sizeof(oid_t));
}
