/*
 * Evaluates a compiled condition tree against one stored record to decide whether it is selected.
 * dbEvaluate recurses over the nodes. It passes the record, parameter base, temporary buffers,
 * EXISTS counters and work budget down in dbInheritedAttribute. Each node's result comes back in a
 * dbSynthesizedAttribute: an integer, a real, or a pointer with a length and the region it must
 * stay inside. Every record read goes through checkedAt against that region. Condition failures
 * leave through fail as dbEvaluationError, and EXISTS ends its loop with the private ExistsEnd.
 */
#include "engine286/interpreter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/exception.h"

namespace {

using Value = dbSynthesizedAttribute;

// Raised by an index check on an EXISTS variable that ran past the end: it
// ends that level's iteration, not the evaluation.
struct ExistsEnd {
  // The EXISTS level whose variable ran out; only the dbvmExists node of that level catches it,
  // others rethrow.
  int level;
};

// The condition failed on this record. The failure goes through the
// database's error handler, which writes the text; what it raises is replaced
// by dbEvaluationError of the same class, which tells a failing condition
// from a fault of the engine.
[[noreturn]] void fail(dbDatabase& db, int errorClass, const char* message, int argument = 0) {
  // If the handler returns instead of raising, the throw below still runs, so fail never returns.
  try {
    db.reportError(errorClass, message, argument);
  } catch (const dbException&) {
    // raised again below, as what it is
  }
  throw dbEvaluationError(errorClass, message, argument);
}

// The address of size bytes at base + offset, checked to lie in the region.
const char* checkedAt(const Value& base, int64_t offset, size_t size) {
  // Works from the region's start so a negative offset is caught too. Take a 100-byte region with
  // ptr at +40, offset 56 and size 8: start is 96 and end is 104, which fails the check.
  dbCheck(base.ptr != nullptr);
  int64_t start = (base.ptr - base.region) + offset;
  dbCheck(start >= 0 && uint64_t(start) + size <= base.regionSize);
  return base.region + start;
}

template <class T>
T readAt(const Value& base, int offset) {
  // memcpy because stored fields carry no alignment.
  T value;
  std::memcpy(&value, checkedAt(base, offset, sizeof(T)), sizeof(T));
  return value;
}

// A stored text or array: {count, offset} at the field, its bytes at
// base + offset, all inside the region.
void loadVarying(const Value& base, int offset, size_t elementSize, bool isString, Value& out) {
  // The pair's offset is counted from base.ptr, the record or array element holding it.
  dbVarying v = readAt<dbVarying>(base, offset);
  out.region = base.region;
  out.regionSize = base.regionSize;
  // An empty string becomes a static "" with its own one-byte region and len 1, so len - 1 gives 0
  // and strcmp finds the NUL. An empty array gets len 0 at base.
  if (v.count == 0) {
    out.ptr = isString ? "" : base.ptr;
    out.len = isString ? 1 : 0;
    if (isString) {
      out.region = out.ptr;
      out.regionSize = 1;
    }
    return;
  }
  Value data = base;
  data.ptr = base.ptr;
  // The whole count * elementSize range is checked, and a string must end with a NUL inside it, so
  // strcmp and strlen on the result stay in the record. The result keeps the base's region, so
  // element loads through it are checked against the same record.
  const char* bytes = checkedAt(data, int64_t(v.offset), size_t(v.count) * elementSize);
  if (isString) dbCheck(bytes[v.count - 1] == '\0');
  out.ptr = bytes;
  out.len = v.count;
}

void loadString(const char* text, size_t length, Value& out) {
  out.ptr = text;
  // len counts the NUL, as stored strings do: "abc" gives len 4.
  out.len = int64_t(length) + 1;
  out.region = text;
  out.regionSize = length + 1;
}

// Relies on both operands being NUL-terminated, which loadVarying and loadString ensure; strcmp
// orders bytes as unsigned char.
int compareStrings(const Value& a, const Value& b) { return std::strcmp(a.ptr, b.ptr); }

// Reads a field of the type at the base's address + offset.
void loadField(int type, const Value& base, const dbExprNode* node, Value& out) {
  // The type is an opcode's offset within its family, so each family must list its codes in
  // field-type order. Integer kinds widen into ivalue, a bool becoming 0 or 1, and reals go into
  // fvalue.
  int offset = node->offset;
  switch (type) {
    case dbFieldBool: out.ivalue = readAt<uint8_t>(base, offset) != 0; break;
    case dbFieldInt1: out.ivalue = readAt<int8_t>(base, offset); break;
    case dbFieldInt2: out.ivalue = readAt<int16_t>(base, offset); break;
    case dbFieldInt4: out.ivalue = readAt<int32_t>(base, offset); break;
    case dbFieldInt8: out.ivalue = readAt<int64_t>(base, offset); break;
    case dbFieldReal4: out.fvalue = readAt<float>(base, offset); break;
    case dbFieldReal8: out.fvalue = readAt<double>(base, offset); break;
    case dbFieldString: loadVarying(base, offset, 1, true, out); break;
    case dbFieldReference: out.ivalue = readAt<oid_t>(base, offset); break;
    case dbFieldArray: loadVarying(base, offset, size_t(node->elementSize), false, out); break;
    default: dbCheck(false);
  }
}

// Calls a structure's method on the structure found at base.
void invokeMethod(int resultType, const Value& base, const dbExprNode* node, Value& out) {
  dbFieldDescriptor* method = node->field;
  dbCheck(method != nullptr && method->trampoline != nullptr);
  // The method reads the structure's components: they must lie in the region.
  dbFieldDescriptor* first = method->subfields;
  // The components form a circular list from subfields. Each stored one must lie in the region,
  // because the method reads the structure directly.
  if (first != nullptr) {
    dbFieldDescriptor* c = first;
    do {
      if (c->isStored()) checkedAt(base, c->dbOffset, size_t(c->dbSize));
      c = c->next;
    } while (c != first);
  }
  // A zeroed, 8-byte-aligned buffer wide enough for any result type, read back at the declared
  // result's width.
  alignas(8) char result[8] = {};
  method->trampoline->invoke(base.ptr, result);
  switch (resultType) {
    case dbFieldBool: out.ivalue = result[0] != 0; break;
    case dbFieldInt1: out.ivalue = int8_t(result[0]); break;
    case dbFieldInt2: { int16_t v; std::memcpy(&v, result, 2); out.ivalue = v; break; }
    case dbFieldInt4: { int32_t v; std::memcpy(&v, result, 4); out.ivalue = v; break; }
    case dbFieldInt8: { int64_t v; std::memcpy(&v, result, 8); out.ivalue = v; break; }
    case dbFieldReal4: { float v; std::memcpy(&v, result, 4); out.fvalue = v; break; }
    case dbFieldReal8: { double v; std::memcpy(&v, result, 8); out.fvalue = v; break; }
    case dbFieldReference: { oid_t v; std::memcpy(&v, result, 4); out.ivalue = v; break; }
    default: dbCheck(false);  // no string-valued method is registered
  }
}

Value selfBase(const dbInheritedAttribute& ctx) {
  Value v;
  // The current record is its own region, so self loads are checked against its stored size.
  v.ptr = v.region = ctx.record;
  v.regionSize = ctx.recordSize;
  return v;
}

const char* variableAddress(const dbExprNode* node, const dbInheritedAttribute& ctx) {
  const char* address = static_cast<const char*>(node->var);
  // With a parameter base, node->var holds an offset from it rather than an address.
  if (ctx.paramBase != nullptr) address = ctx.paramBase + reinterpret_cast<uintptr_t>(address);
  return address;
}

template <class T>
T readVariable(const dbExprNode* node, const dbInheritedAttribute& ctx) {
  T value;
  std::memcpy(&value, variableAddress(node, ctx), sizeof(T));
  return value;
}

// Unsigned arithmetic wraps modulo 2^64 where signed overflow would be undefined: INT64_MAX + 1
// gives INT64_MIN.
int64_t wrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

int64_t integerPower(dbDatabase& db, int64_t base, int64_t exponent) {
  // 2^63 comes out as INT64_MIN and any exponent from 64 up as 0, as repeated wrapping
  // multiplication would give.
  if (base == 2 && exponent >= 0) return exponent < 64 ? int64_t(uint64_t(1) << exponent) : 0;
  if (base == 0 && exponent < 0) fail(db, dbDatabase::ArithmeticError, "Raise zero to negative power");
  uint64_t e = uint64_t(exponent);
  // Integer division inverts the base, so only 1 and -1 keep a nonzero result. The exponent's
  // magnitude is taken unsigned, which also covers INT64_MIN.
  if (exponent < 0) {
    base = 1 / base;  // 1, -1 or 0
    e = 0 - e;
  }
  uint64_t result = 1, b = uint64_t(base);
  // Square-and-multiply modulo 2^64: 3^5 has e = 101 in binary and multiplies 3 by 81 for 243.
  while (e != 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return int64_t(result);
}

double realIntegerPower(dbDatabase& db, double base, int64_t exponent) {
  if (base == 0.0 && exponent < 0) fail(db, dbDatabase::ArithmeticError, "Raise zero to negative power");
  uint64_t e = uint64_t(exponent);
  // 2.0^-3 becomes 0.5^3 = 0.125.
  if (exponent < 0) {
    base = 1 / base;
    e = 0 - e;
  }
  double result = 1;
  while (e != 0) {
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

// Truncation toward zero; values outside the 64-bit range are clamped and
// NaN gives 0, where a plain conversion would be undefined.
int64_t realToInteger(double v) {
  if (std::isnan(v)) return 0;
  // The literal rounds to 2^63 as a double, so this catches every value too large for int64. -2^63
  // is exact and is INT64_MIN itself.
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

// Whether the set holds the value, comparing at the element's width.
bool inArray(const dbExprNode* node, const Value& value, const Value& set) {
  // Each element becomes a Value sharing the set's region, so its reads are checked.
  const int type = node->cop - dbvmInArrayBool;
  const size_t size = size_t(node->elementSize);
  for (int64_t i = 0; i < set.len; i++) {
    Value element = set;
    element.ptr = set.ptr + size_t(i) * size;
    switch (type) {
      case dbFieldBool:
        if ((readAt<uint8_t>(element, 0) != 0) == (value.ivalue != 0)) return true;
        break;
      case dbFieldInt1:
        // The value is narrowed to the element's width first, so an Int1 element 5 matches 261.
        if (readAt<int8_t>(element, 0) == int8_t(value.ivalue)) return true;
        break;
      case dbFieldInt2:
        if (readAt<int16_t>(element, 0) == int16_t(value.ivalue)) return true;
        break;
      case dbFieldInt4:
        if (readAt<int32_t>(element, 0) == int32_t(value.ivalue)) return true;
        break;
      case dbFieldInt8:
        if (readAt<int64_t>(element, 0) == value.ivalue) return true;
        break;
      case dbFieldReal4:
        if (readAt<float>(element, 0) == float(value.fvalue)) return true;
        break;
      case dbFieldReal8:
        if (readAt<double>(element, 0) == value.fvalue) return true;
        break;
      case dbFieldString: {
        Value text;
        // A string element is itself a {count, offset} pair whose offset counts from the element.
        loadVarying(element, 0, 1, true, text);
        if (std::strcmp(text.ptr, value.ptr) == 0) return true;
        break;
      }
      case dbFieldReference:
        if (readAt<oid_t>(element, 0) == oid_t(value.ivalue)) return true;
        break;
      default:
        dbCheck(false);
    }
  }
  return false;
}

// The index check of [ ]: past the end of an EXISTS variable's range ends that
// EXISTS; any other bad index is an error.
void checkIndex(dbInheritedAttribute& ctx, const dbExprNode* indexNode, int64_t index, int64_t length) {
  // Marks that this EXISTS round used its variable as an index, even in range; dbvmExists stops
  // once a round does not.
  if (indexNode->cop == dbvmExistsVariable) ctx.existsIndexed[indexNode->existsLevel] = true;
  if (index >= 0 && index < length) return;
  if (indexNode->cop == dbvmExistsVariable) throw ExistsEnd{indexNode->existsLevel};
  // Any other bad index is reported with the index, cut to int, as its argument.
  fail(ctx.db, dbDatabase::IndexOutOfRangeError, nullptr, int(index));
}

void mapCase(const Value& in, dbInheritedAttribute& ctx, Value& out, bool upper) {
  // in.len includes the NUL, so the copy carries it and the result's length is n - 1.
  size_t n = size_t(in.len);
  char* text = ctx.temporary(n);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(in.ptr[i]);
    // Only ASCII letters change; bytes from 0x80 up, such as Big5 lead bytes, pass unchanged.
    if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    text[i] = char(c);
  }
  loadString(text, n - 1, out);
}

}  // namespace

// --- Context ---------------------------------------------------------------------

dbInheritedAttribute::dbInheritedAttribute(dbDatabase& db, oid_t oid, dbTableDescriptor* table,
                                           const char* paramBase)
    : db(db), oid(oid), table(table), paramBase(paramBase) {
  // The size comes from the record header and must cover at least the header, since every self
  // load is checked against it.
  const dbRecord* row = db.getRow(oid);
  record = reinterpret_cast<const char*>(row);
  recordSize = row->size;
  dbCheck(recordSize >= sizeof(dbRecord));
}

// A context with no record; any self load fails the null check in checkedAt.
dbInheritedAttribute::dbInheritedAttribute(dbDatabase& db, const char* paramBase)
    : db(db), record(nullptr), recordSize(0), oid(0), table(nullptr), paramBase(paramBase) {}

char* dbInheritedAttribute::temporary(size_t n) {
  // Written as a subtraction so temporaryBytes + n cannot overflow; the error argument is n cut to
  // INT32_MAX.
  if (n > maxTemporaryBytes - temporaryBytes) {
    fail(db, dbDatabase::OutOfMemoryError, nullptr, int(std::min<size_t>(n, INT32_MAX)));
  }
  temporaryBytes += n;
  // One budget unit per full 64 bytes, so buffers under 64 bytes cost nothing.
  if (budget != nullptr) budget->spend(int64_t(n / 64));
  // The buffer starts as n NUL bytes, so a caller writing fewer leaves its text terminated.
  temporaries.emplace_front(n, '\0');
  return temporaries.front().data();
}

// --- Text matching ---------------------------------------------------------------

bool dbMatchLike(const char* text, size_t textLength, const char* pattern, size_t patternLength, int escape,
                 dbEvaluationBudget* budget) {
  // "%part%", the staff's usual filter, is a substring search.
  if (escape < 0 && patternLength >= 2 && pattern[0] == '%' && pattern[patternLength - 1] == '%') {
    // Needs no escape and no other wildcard inside: "%abc%" searches for "abc", and "%%" for the
    // empty part, which always matches.
    const char* part = pattern + 1;
    size_t m = patternLength - 2;
    if (std::memchr(part, '%', m) == nullptr && std::memchr(part, '_', m) == nullptr) {
      return dbContainsSubstring(part, m, text, textLength, budget);
    }
  }
  // Otherwise a greedy, case-sensitive byte match. On a mismatch it returns to just after the last
  // "%" and restarts the text one byte further on. For text "abcbd" and pattern "a%bd", "b"
  // matches at 1 and "d" fails on "c". The retry at 2 fails, the one at 3 succeeds, and "bd" ends
  // both text and pattern.
  size_t t = 0, p = 0;
  size_t starPattern = SIZE_MAX, starText = 0;  // just after the last "%", and where its run restarts
  for (;;) {
    // Restarts after a "%" make the match quadratic in the worst case.
    if (budget != nullptr) budget->spend();
    // An escape followed by a character stands for that character, even when
    // the escape is "%" or "_" itself.
    const bool escaped = escape >= 0 && p + 1 < patternLength && static_cast<unsigned char>(pattern[p]) == escape;
    // A "%" first matches nothing; the positions after it are kept for retries.
    if (!escaped && p < patternLength && pattern[p] == '%') {
      starPattern = ++p;
      starText = t;
      continue;
    }
    // With the text used up, the match holds only if what is left of the pattern is all "%".
    if (t == textLength) break;
    if (p < patternLength) {
      // An escape in the last pattern position is not escaped and compares as an ordinary
      // character.
      if (escaped) {
        if (pattern[p + 1] == text[t]) {
          p += 2;
          t += 1;
          continue;
        }
      } else if (pattern[p] == '_' || pattern[p] == text[t]) {
        p += 1;
        t += 1;
        continue;
      }
    }
    // Without an earlier "%" there is nothing to retry.
    if (starPattern == SIZE_MAX) return false;
    p = starPattern;
    t = ++starText;
  }
  while (p < patternLength && pattern[p] == '%') p += 1;
  return p == patternLength;
}

bool dbContainsSubstring(const char* part, size_t m, const char* text, size_t n, dbEvaluationBudget* budget) {
  // A part longer than the text never matches; an empty part always does.
  if (m > n) return false;
  if (m == 0) return true;
  if (n + 1 <= 512) {
    const char* last = text + (n - m);  // the last place the part can start
    for (const char* at = text; at <= last; at++) {
      // Bounded so a candidate never starts past last, keeping memcmp inside the text.
      at = static_cast<const char*>(std::memchr(at, part[0], size_t(last - at) + 1));
      if (at == nullptr) return false;
      if (std::memcmp(at, part, m) == 0) return true;
    }
    return false;
  }
  // Boyer-Moore-Horspool for long texts.
  size_t shift[256];
  for (size_t& s : shift) s = m;
  // A byte shifts by its distance from its last place in the part before the final position; other
  // bytes shift by m. For "abc", "a" shifts 2, "b" 1, and everything else 3.
  for (size_t i = 0; i + 1 < m; i++) shift[static_cast<unsigned char>(part[i])] = m - 1 - i;
  // i is the text position under the part's last byte, and bytes are compared backwards from
  // there. With part "abc" and an "a" under that position, i moves 2 on to line the "a" up with
  // the part's own.
  for (size_t i = m - 1; i < n;) {
    // A part that matches far backwards at every shift makes this quadratic.
    if (budget != nullptr) budget->spend(int64_t(1 + m / 16));
    size_t j = m - 1, k = i;
    while (text[k] == part[j]) {
      if (j == 0) return true;
      j -= 1;
      k -= 1;
    }
    i += shift[static_cast<unsigned char>(text[i])];
  }
  return false;
}

// --- Evaluation ------------------------------------------------------------------

namespace {

// A text operand: the record's own field and a constant, the staff filter's
// usual two, are read here rather than through a call of their own.
void evaluateTextOperand(const dbExprNode* node, dbInheritedAttribute& ctx, dbSynthesizedAttribute& out) {
  if (node->cop == dbvmLoadSelfString) {
    // Charges once, as the dbEvaluate call it replaces would.
    if (ctx.budget != nullptr) ctx.budget->spend();
    out = Value{};
    loadField(dbFieldString, selfBase(ctx), node, out);
  } else if (node->cop == dbvmStringConst) {
    if (ctx.budget != nullptr) ctx.budget->spend();
    loadString(node->svalue.c_str(), node->svalue.size(), out);
  } else {
    dbEvaluate(node, ctx, out);
  }
}

}  // namespace

void dbEvaluate(const dbExprNode* node, dbInheritedAttribute& ctx, dbSynthesizedAttribute& v) {
  if (ctx.budget != nullptr) ctx.budget->spend();
  const dbvmCode cop = node->cop;
  // The record's own fields first: the commonest leaves need no operands.
  if (cop >= dbvmLoadSelfBool && cop <= dbvmLoadSelfArray) {
    // Reset because loadField sets only its type's fields, and v may hold a previous result.
    v = Value{};
    loadField(cop - dbvmLoadSelfBool, selfBase(ctx), node, v);
    return;
  }
  if (cop == dbvmStringConst) {
    loadString(node->svalue.c_str(), node->svalue.size(), v);
    return;
  }
  Value a, b, c;

  // Through-operand loads and method calls.
  if (cop <= dbvmLoadArray) {
    dbEvaluate(node->operand[0].get(), ctx, a);
    v = Value{};
    loadField(cop - dbvmLoadBool, a, node, v);
    return;
  }
  if (cop >= dbvmInvokeMethodBool && cop <= dbvmInvokeMethodReference) {
    dbEvaluate(node->operand[0].get(), ctx, a);
    invokeMethod(cop - dbvmInvokeMethodBool, a, node, v);
    return;
  }
  if (cop >= dbvmInvokeSelfMethodBool && cop <= dbvmInvokeSelfMethodReference) {
    invokeMethod(cop - dbvmInvokeSelfMethodBool, selfBase(ctx), node, v);
    return;
  }
  if (cop >= dbvmInArrayBool && cop <= dbvmInArrayReference) {
    dbEvaluate(node->operand[0].get(), ctx, a);
    dbEvaluate(node->operand[1].get(), ctx, b);
    v.ivalue = inArray(node, a, b);
    return;
  }

  switch (cop) {
    case dbvmLoadRawBinary:
      dbEvaluate(node->operand[0].get(), ctx, a);
      // Raw fields give only a pointer; the field's dbSize bytes must lie in the region, and
      // comparisons use the same size.
      v.ptr = checkedAt(a, node->offset, size_t(node->field->dbSize));
      return;
    case dbvmLoadSelfRawBinary:
      v.ptr = checkedAt(selfBase(ctx), node->offset, size_t(node->field->dbSize));
      return;
    case dbvmInString:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // a is the part sought and b the text; len - 1 drops each NUL.
      v.ivalue = dbContainsSubstring(a.ptr, size_t(a.len - 1), b.ptr, size_t(b.len - 1), ctx.budget);
      return;
    case dbvmLengthArray:
      dbEvaluate(node->operand[0].get(), ctx, a);
      v.ivalue = a.len;
      return;
    case dbvmLengthString:
      dbEvaluate(node->operand[0].get(), ctx, a);
      v.ivalue = a.len - 1;
      return;
    case dbvmGetAt: {
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // The index is checked against the element count before the pointer moves. The result keeps
      // the array's region, so loads from the element are still bounded.
      checkIndex(ctx, node->operand[1].get(), b.ivalue, a.len);
      v = a;
      v.ptr = a.ptr + size_t(b.ivalue) * size_t(node->elementSize);
      return;
    }
    case dbvmCharAt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      checkIndex(ctx, node->operand[1].get(), b.ivalue, a.len - 1);
      // Read unsigned, so 0xA4 gives 164, not -92; the bound leaves out the NUL.
      v.ivalue = static_cast<unsigned char>(a.ptr[b.ivalue]);
      return;

    case dbvmVariableBool: v.ivalue = readVariable<bool>(node, ctx); return;
    case dbvmVariableInt1: v.ivalue = readVariable<int8_t>(node, ctx); return;
    case dbvmVariableInt2: v.ivalue = readVariable<int16_t>(node, ctx); return;
    case dbvmVariableInt4: v.ivalue = readVariable<int32_t>(node, ctx); return;
    case dbvmVariableInt8: v.ivalue = readVariable<int64_t>(node, ctx); return;
    case dbvmVariableReal4: v.fvalue = readVariable<float>(node, ctx); return;
    case dbvmVariableReal8: v.fvalue = readVariable<double>(node, ctx); return;
    // A string stored at the variable's address; the next case reads a pointer there instead, with
    // null standing for "".
    case dbvmVariableString: {
      const char* text = variableAddress(node, ctx);
      loadString(text, std::strlen(text), v);
      return;
    }
    case dbvmVariableStringPtr: {
      const char* text = readVariable<const char*>(node, ctx);
      if (text == nullptr) text = "";
      loadString(text, std::strlen(text), v);
      return;
    }
    case dbvmVariableReference: v.ivalue = readVariable<oid_t>(node, ctx); return;
    case dbvmVariableArray:
    case dbvmVariableArrayPtr: {
      const dbAnyArray* array = cop == dbvmVariableArray
                                    ? reinterpret_cast<const dbAnyArray*>(variableAddress(node, ctx))
                                    : readVariable<const dbAnyArray*>(node, ctx);
      dbCheck(array != nullptr);
      v.ptr = v.region = static_cast<const char*>(array->base());
      v.len = array->length();
      // The region is the array's own storage, length times elementSize bytes, so element loads
      // are checked against it.
      v.regionSize = size_t(v.len) * size_t(node->elementSize);
      return;
    }
    case dbvmVariableRawBinary: v.ptr = variableAddress(node, ctx); return;

    case dbvmTrue: v.ivalue = 1; return;
    case dbvmFalse: v.ivalue = 0; return;
    case dbvmCurrent: v.ivalue = ctx.oid; return;
    case dbvmFirst:
    case dbvmLast: {
      // Reads the table's metatable row, whose firstRow and lastRow are 0 for an empty table.
      dbCheck(ctx.table != nullptr);
      auto* row = reinterpret_cast<const dbTable*>(ctx.db.getRow(ctx.table->tableOid));
      v.ivalue = cop == dbvmFirst ? row->firstRow : row->lastRow;
      return;
    }
    case dbvmNull: v.ivalue = 0; return;
    case dbvmIntConst: v.ivalue = node->ivalue; return;
    case dbvmRealConst: v.fvalue = node->fvalue; return;

    case dbvmOrBool:
    case dbvmAndBool:
      // The right spine of a chain is walked in a loop, not by recursion.
      for (;;) {
        dbEvaluate(node->operand[0].get(), ctx, a);
        // Or stops at the first true and And at the first false, giving 0 or 1. For a OR (b OR c),
        // a and b are tested here and c by the final call.
        if ((a.ivalue != 0) == (node->cop == dbvmOrBool)) {
          v.ivalue = a.ivalue != 0;
          return;
        }
        const dbExprNode* right = node->operand[1].get();
        if (right->cop != node->cop) {
          dbEvaluate(right, ctx, v);
          return;
        }
        node = right;
      }
    case dbvmNotBool:
      dbEvaluate(node->operand[0].get(), ctx, a);
      v.ivalue = a.ivalue == 0;
      return;
    case dbvmIsNull:
      dbEvaluate(node->operand[0].get(), ctx, a);
      // Only the low 32 bits count, references being 32-bit oids.
      v.ivalue = oid_t(a.ivalue) == 0;
      return;

    case dbvmNegInt:
    case dbvmNotInt:
    case dbvmAbsInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      if (cop == dbvmNotInt) {
        v.ivalue = ~a.ivalue;
      } else if (cop == dbvmNegInt || a.ivalue < 0) {
        // Wraps, so negating INT64_MIN or taking its absolute value leaves INT64_MIN.
        v.ivalue = wrapSub(0, a.ivalue);
      } else {
        v.ivalue = a.ivalue;
      }
      return;
    case dbvmAddInt:
    case dbvmSubInt:
    case dbvmMulInt:
    case dbvmDivInt:
    case dbvmAndInt:
    case dbvmOrInt:
    case dbvmPowerInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      switch (cop) {
        case dbvmAddInt: v.ivalue = wrapAdd(a.ivalue, b.ivalue); break;
        case dbvmSubInt: v.ivalue = wrapSub(a.ivalue, b.ivalue); break;
        case dbvmMulInt: v.ivalue = wrapMul(a.ivalue, b.ivalue); break;
        case dbvmDivInt:
          if (b.ivalue == 0) fail(ctx.db, dbDatabase::ArithmeticError, "Division by zero");
          // The one quotient that does not fit wraps to itself instead of trapping.
          v.ivalue = b.ivalue == -1 ? wrapSub(0, a.ivalue) : a.ivalue / b.ivalue;
          break;
        case dbvmAndInt: v.ivalue = a.ivalue & b.ivalue; break;
        case dbvmOrInt: v.ivalue = a.ivalue | b.ivalue; break;
        default: v.ivalue = integerPower(ctx.db, a.ivalue, b.ivalue); break;
      }
      return;
    case dbvmEqInt:
    case dbvmNeInt:
    case dbvmGtInt:
    case dbvmGeInt:
    case dbvmLtInt:
    case dbvmLeInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      switch (cop) {
        case dbvmEqInt: v.ivalue = a.ivalue == b.ivalue; break;
        case dbvmNeInt: v.ivalue = a.ivalue != b.ivalue; break;
        case dbvmGtInt: v.ivalue = a.ivalue > b.ivalue; break;
        case dbvmGeInt: v.ivalue = a.ivalue >= b.ivalue; break;
        case dbvmLtInt: v.ivalue = a.ivalue < b.ivalue; break;
        default: v.ivalue = a.ivalue <= b.ivalue; break;
      }
      return;
    case dbvmBetweenInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // The upper bound is evaluated only when the value reaches the lower one.
      if (a.ivalue < b.ivalue) {
        v.ivalue = 0;
        return;
      }
      dbEvaluate(node->operand[2].get(), ctx, c);
      v.ivalue = a.ivalue <= c.ivalue;
      return;

    case dbvmNegReal:
    case dbvmAbsReal:
      dbEvaluate(node->operand[0].get(), ctx, a);
      v.fvalue = cop == dbvmNegReal ? -a.fvalue : std::fabs(a.fvalue);
      return;
    case dbvmAddReal:
    case dbvmSubReal:
    case dbvmMulReal:
    case dbvmDivReal:
    case dbvmPowerReal:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      switch (cop) {
        case dbvmAddReal: v.fvalue = a.fvalue + b.fvalue; break;
        case dbvmSubReal: v.fvalue = a.fvalue - b.fvalue; break;
        case dbvmMulReal: v.fvalue = a.fvalue * b.fvalue; break;
        case dbvmDivReal:
          // -0.0 equals 0.0 and is refused too.
          if (b.fvalue == 0.0) fail(ctx.db, dbDatabase::ArithmeticError, "Division by zero");
          v.fvalue = a.fvalue / b.fvalue;
          break;
        default:
          // Fails for a negative base whatever the exponent; dbvmPowerRealInt accepts negative
          // bases.
          if (a.fvalue < 0) fail(ctx.db, dbDatabase::ArithmeticError, "Power operator returns complex result");
          if (a.fvalue == 0.0 && b.fvalue < 0) fail(ctx.db, dbDatabase::ArithmeticError, "Raise zero to negative power");
          v.fvalue = std::pow(a.fvalue, b.fvalue);
          break;
      }
      return;
    case dbvmPowerRealInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      v.fvalue = realIntegerPower(ctx.db, a.fvalue, b.ivalue);
      return;

    case dbvmEqBinary:
    case dbvmNeBinary:
    case dbvmGtBinary:
    case dbvmGeBinary:
    case dbvmLtBinary:
    case dbvmLeBinary:
    case dbvmBetweenBinary: {
      dbFieldDescriptor* fd = node->field;
      // Raw values compare only through the field's comparator over its stored size.
      auto compare = [fd](const Value& x, const Value& y) { return fd->comparator(x.ptr, y.ptr, size_t(fd->dbSize)); };
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      int r = compare(a, b);
      switch (cop) {
        case dbvmEqBinary: v.ivalue = r == 0; break;
        case dbvmNeBinary: v.ivalue = r != 0; break;
        case dbvmGtBinary: v.ivalue = r > 0; break;
        case dbvmGeBinary: v.ivalue = r >= 0; break;
        case dbvmLtBinary: v.ivalue = r < 0; break;
        case dbvmLeBinary: v.ivalue = r <= 0; break;
        default:
          if (r < 0) {
            v.ivalue = 0;
          } else {
            dbEvaluate(node->operand[2].get(), ctx, c);
            v.ivalue = compare(a, c) <= 0;
          }
      }
      return;
    }
    case dbvmEqReal:
    case dbvmNeReal:
    case dbvmGtReal:
    case dbvmGeReal:
    case dbvmLtReal:
    case dbvmLeReal:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      switch (cop) {
        // A NaN operand makes every comparison false except Ne.
        case dbvmEqReal: v.ivalue = a.fvalue == b.fvalue; break;
        case dbvmNeReal: v.ivalue = a.fvalue != b.fvalue; break;
        case dbvmGtReal: v.ivalue = a.fvalue > b.fvalue; break;
        case dbvmGeReal: v.ivalue = a.fvalue >= b.fvalue; break;
        case dbvmLtReal: v.ivalue = a.fvalue < b.fvalue; break;
        default: v.ivalue = a.fvalue <= b.fvalue; break;
      }
      return;
    case dbvmBetweenReal:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // Written as a negation so a NaN value or lower bound also gives false.
      if (!(a.fvalue >= b.fvalue)) {
        v.ivalue = 0;
        return;
      }
      dbEvaluate(node->operand[2].get(), ctx, c);
      v.ivalue = a.fvalue <= c.fvalue;
      return;
    case dbvmEqBool:
    case dbvmNeBool:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // Both sides reduce to true or false first, so 2 equals 1.
      v.ivalue = ((a.ivalue != 0) == (b.ivalue != 0)) == (cop == dbvmEqBool);
      return;
    case dbvmEqReference:
    case dbvmNeReference:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      v.ivalue = (oid_t(a.ivalue) == oid_t(b.ivalue)) == (cop == dbvmEqReference);
      return;
    case dbvmEqString:
    case dbvmNeString:
    case dbvmGtString:
    case dbvmGeString:
    case dbvmLtString:
    case dbvmLeString: {
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      // Byte order through strcmp, with no collation.
      int r = compareStrings(a, b);
      switch (cop) {
        case dbvmEqString: v.ivalue = r == 0; break;
        case dbvmNeString: v.ivalue = r != 0; break;
        case dbvmGtString: v.ivalue = r > 0; break;
        case dbvmGeString: v.ivalue = r >= 0; break;
        case dbvmLtString: v.ivalue = r < 0; break;
        default: v.ivalue = r <= 0; break;
      }
      return;
    }
    case dbvmBetweenString:
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      if (compareStrings(a, b) < 0) {
        v.ivalue = 0;
        return;
      }
      dbEvaluate(node->operand[2].get(), ctx, c);
      v.ivalue = compareStrings(a, c) <= 0;
      return;
    case dbvmLikeString:
    case dbvmLikeEscapeString: {
      evaluateTextOperand(node->operand[0].get(), ctx, a);
      evaluateTextOperand(node->operand[1].get(), ctx, b);
      int escape = -1;
      if (cop == dbvmLikeEscapeString) {
        dbEvaluate(node->operand[2].get(), ctx, c);
        // Only a nonempty escape string counts, and only its first byte.
        if (c.len > 1) escape = static_cast<unsigned char>(c.ptr[0]);
      }
      v.ivalue = dbMatchLike(a.ptr, size_t(a.len - 1), b.ptr, size_t(b.len - 1), escape, ctx.budget);
      return;
    }
    case dbvmStringUpper:
    case dbvmStringLower:
      dbEvaluate(node->operand[0].get(), ctx, a);
      mapCase(a, ctx, v, cop == dbvmStringUpper);
      return;
    case dbvmIntToReference:
      dbEvaluate(node->operand[0].get(), ctx, a);
      // Keeps the low 32 bits: 2^32 + 5 becomes 5.
      v.ivalue = oid_t(uint64_t(a.ivalue));
      return;
    case dbvmIntToReal:
      dbEvaluate(node->operand[0].get(), ctx, a);
      // Integers beyond 2^53 may round to the nearest double.
      v.fvalue = double(a.ivalue);
      return;
    case dbvmRealToInt:
      dbEvaluate(node->operand[0].get(), ctx, a);
      v.ivalue = realToInteger(a.fvalue);
      return;
    case dbvmIntToString:
    case dbvmRealToString: {
      dbEvaluate(node->operand[0].get(), ctx, a);
      // The C locale's forms ("%lld", "%f"), whatever the process locale.
      char buffer[400];
      std::to_chars_result r = cop == dbvmIntToString
                                   ? std::to_chars(buffer, buffer + sizeof buffer, a.ivalue)
                                   : std::to_chars(buffer, buffer + sizeof buffer, a.fvalue, std::chars_format::fixed, 6);
      // Fails the check when the text did not fit the buffer.
      dbCheck(r.ec == std::errc());
      size_t n = size_t(r.ptr - buffer);
      // One byte more than the text; the temporary comes NUL-filled, so that byte ends the string.
      char* text = ctx.temporary(n + 1);
      std::memcpy(text, buffer, n);
      loadString(text, n, v);
      return;
    }
    case dbvmStringConcat: {
      dbEvaluate(node->operand[0].get(), ctx, a);
      dbEvaluate(node->operand[1].get(), ctx, b);
      size_t n1 = size_t(a.len - 1), n2 = size_t(b.len - 1);
      // The last byte stays NUL: "ab" and "cde" make a 6-byte buffer and a value of len 6.
      char* text = ctx.temporary(n1 + n2 + 1);
      std::memcpy(text, a.ptr, n1);
      std::memcpy(text + n1, b.ptr, n2);
      loadString(text, n1 + n2, v);
      return;
    }
    case dbvmDeref: {
      dbEvaluate(node->operand[0].get(), ctx, a);
      oid_t oid = oid_t(a.ivalue);
      // A null reference goes through the error handler like other failures.
      if (oid == 0) fail(ctx.db, dbDatabase::NullReferenceError, nullptr);
      // A reference to a record removed since (class 0, never reported).
      if (!ctx.db.isLiveRecord(oid)) throw dbEvaluationError(0, "Reference to no record");
      const dbRecord* row = ctx.db.getRow(oid);
      dbCheck(row->size >= sizeof(dbRecord));
      // The region becomes the referenced row, so loads through it are checked against that row's
      // size.
      v.ptr = v.region = reinterpret_cast<const char*>(row);
      v.regionSize = row->size;
      return;
    }
    case dbvmExists: {
      const int level = node->existsLevel;
      dbCheck(level >= 0 && level < dbInheritedAttribute::maxExistsLevels);
      // The variable runs 0, 1, 2 and on. existsRounds is never reset here, so nested and repeated
      // EXISTS share one limit. Take a three-element array with no match: rounds 0 to 2 give false
      // after indexing, and round 3 ends in ExistsEnd. The result is false after four counted
      // rounds.
      for (ctx.existsValue[level] = 0;; ctx.existsValue[level] += 1) {
        if (++ctx.existsRounds > dbInheritedAttribute::maxExistsRounds) {
          throw dbEvaluationError(0, "Too many EXISTS rounds");
        }
        ctx.existsIndexed[level] = false;
        try {
          dbEvaluate(node->operand[0].get(), ctx, a);
        } catch (const ExistsEnd& end) {
          // An outer level's ExistsEnd passes on to that level's loop.
          if (end.level != level) throw;
          v.ivalue = 0;
          return;
        }
        if (a.ivalue != 0) {
          v.ivalue = 1;
          return;
        }
        // A round that never indexed with the variable does not depend on it:
        // every further round would give the same false.
        if (!ctx.existsIndexed[level]) {
          v.ivalue = 0;
          return;
        }
      }
    }
    case dbvmExistsVariable:
      v.ivalue = ctx.existsValue[node->existsLevel];
      return;
    case dbvmVoid:
      // The empty condition: every record passes.
      v.ivalue = 1;
      return;
    default:
      dbCheck(false);  // not produced by the compiler
  }
}

// Constants and variables, as dbIsVariable decides, are accepted, alone or under an
// integer-to-reference or integer-to-real conversion. None of them reads a record.
bool dbIsKeyOperand(const dbExprNode* node) {
  if (node == nullptr) return false;
  switch (node->cop) {
    case dbvmIntConst:
    case dbvmRealConst:
    case dbvmStringConst:
    case dbvmTrue:
    case dbvmFalse:
    case dbvmNull:
      return true;
    case dbvmIntToReference:
    case dbvmIntToReal:
      return dbIsKeyOperand(node->operand[0].get());
    default:
      return dbIsVariable(node->cop);
  }
}

bool dbEvaluateKeyOperand(dbDatabase& db, const dbExprNode* node, const char* paramBase,
                          dbSynthesizedAttribute& result) {
  // Returns false without evaluating when the operand needs a record; this context has none.
  if (!dbIsKeyOperand(node)) return false;
  dbInheritedAttribute ctx(db, paramBase);
  dbEvaluate(node, ctx, result);
  return true;
}

bool dbEvaluateCondition(dbDatabase& db, const dbExprNode* condition, oid_t oid, dbTableDescriptor* table,
                         const char* paramBase) {
  // A missing or empty condition accepts the record without reading it.
  if (condition == nullptr || condition->cop == dbvmVoid) return true;
  dbInheritedAttribute ctx(db, oid, table, paramBase);
  dbSynthesizedAttribute result;
  dbEvaluate(condition, ctx, result);
  return result.ivalue != 0;
}
