#pragma once
// The steps that turn a stored record into its application object, made once
// per table from its laid-out fields.
//
// A fetch reads every field of every record it visits, so it runs a flat list
// instead of walking the field rings: structures are flattened into their
// components, neighbouring fixed fields that lie alike in both forms become
// one copy, and the fixed part is checked once against the record's size
// (every fixed field lies inside the table's fixed size). Texts and arrays
// are still checked one by one: their counts and offsets are data.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine286/class.h"

class dbUnpackPlan {
 public:
  // Builds the steps for the ring of top-level fields (which may be none).
  explicit dbUnpackPlan(const dbFieldDescriptor* fieldRing);

  // Fills `record` from the stored record `src` of `srcSize` bytes, which
  // the caller has checked holds at least the table's fixed part. Texts and
  // arrays of references point into src. Code 0 when a text or an array lies
  // outside the record or a text lacks its closing NUL.
  void unpack(char* record, const char* src, size_t srcSize) const;

 private:
  enum class Kind : uint8_t { Copy, Text, Array };
  struct Step {
    Kind kind;
    int32_t dbOffset;   // in the stored record
    int32_t memOffset;  // in the application object
    uint32_t size;      // Copy: bytes; Array: bytes of one element
    uint32_t alignment = 1;                           // Array: the stored element's alignment
    dbFieldDescriptor::ArraySetter setter = nullptr;  // Array only; none for an array that is not stored
  };
  void add(const dbFieldDescriptor* ring, int memBase);

  std::vector<Step> steps;
};
