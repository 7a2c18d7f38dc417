#include "engine286/sort.h"

#include <cmath>
#include <cstring>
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

// The sort of one array of ids: recognises ordered and reversed input, then
// an introspective quicksort with a fixed pivot choice, so the result is
// repeatable.
class IdSorter {
 public:
  IdSorter(dbDatabase& db, const std::vector<dbOrderByNode>& keys, const char* paramBase)
      : db(db), keys(keys), paramBase(paramBase) {}

  void sort(oid_t* a, size_t n) {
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

  int compare(oid_t x, oid_t y) { return dbCompareRecords(db, keys, x, y, paramBase); }

  bool inOrder(const oid_t* a, size_t lo, size_t hi) {
    for (size_t i = lo; i + 1 < hi; i++) {
      if (compare(a[i], a[i + 1]) > 0) return false;
    }
    return true;
  }

  void introsort(oid_t* a, size_t lo, size_t hi, int depth) {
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

  void insertionSort(oid_t* a, size_t lo, size_t hi) {
    if (hi - lo < 2) return;
    size_t smallest = lo;
    for (size_t i = lo + 1; i < hi; i++) {
      if (compare(a[smallest], a[i]) > 0) smallest = i;
    }
    std::swap(a[lo], a[smallest]);
    for (size_t i = lo + 2; i < hi; i++) {
      oid_t x = a[i];
      size_t j = i;
      while (j > lo + 1 && compare(a[j - 1], x) > 0) {
        a[j] = a[j - 1];
        j -= 1;
      }
      a[j] = x;
    }
  }

  void siftDown(oid_t* a, size_t root, size_t n) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= n) return;
      if (child + 1 < n && compare(a[child + 1], a[child]) > 0) child += 1;
      if (compare(a[child], a[root]) <= 0) return;
      std::swap(a[root], a[child]);
      root = child;
    }
  }

  void heapSort(oid_t* a, size_t lo, size_t hi) {
    oid_t* h = a + lo;
    size_t n = hi - lo;
    for (size_t i = n / 2; i-- > 0;) siftDown(h, i, n);
    for (size_t end = n - 1; end > 0; end--) {
      std::swap(h[0], h[end]);
      siftDown(h, 0, end);
    }
  }

  dbDatabase& db;                             // borrowed
  const std::vector<dbOrderByNode>& keys;     // borrowed
  const char* paramBase;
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
  std::vector<oid_t> work(ids, ids + n);  // the caller's ids change only when the sort succeeds
  IdSorter(db, keys, paramBase).sort(work.data(), n);
  std::memcpy(ids, work.data(), n * sizeof(oid_t));
}
